#pragma once

#include <QWidget>
#include <optional>

#include "foundation/Observable.h"
#include "indicator/IndicatorController.h"
#include "indicator/IndicatorPanel.h"
#include "indicator/qt/IndicatorView.h"
#include "indicator/qt/X11Desktop.h"

namespace tellwick {

// The indicator's window: frameless, click-through, never focused, above every other window and
// on every workspace. On X11 it bypasses the window manager (override-redirect): managed windows,
// even "always on top" ones, go under a focused full-screen window, are listed in task bars and
// window cycling and stay on one workspace. Main thread only.
class QtIndicatorPanel final : public IndicatorPanel {
  public:
    explicit QtIndicatorPanel(IndicatorModel& model);

    // For IndicatorController: a Qt panel hosting an IndicatorView of the model.
    static IndicatorController::PanelFactory factory();

    void orderFront() override;
    void orderOut() override;
    IndicatorSize size() const override;
    void moveTo(IndicatorPoint topLeft) override;

    QWidget& window() { return window_; }
    IndicatorView& view() { return view_; }

  private:
    void updateMask();

    QWidget window_;
    IndicatorView view_;
    std::optional<X11Desktop> x11_;
    bool masked_ = false;
    Subscription stateSubscription_;
    Subscription transcriptSubscription_;
};

}  // namespace tellwick
