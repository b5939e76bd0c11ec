#pragma once

#include <QPainterPath>
#include <QTimer>
#include <QWidget>
#include <optional>

#include "foundation/Observable.h"
#include "indicator/IndicatorModel.h"
#include "indicator/IndicatorRow.h"
#include "indicator/qt/PillText.h"

namespace tellwick {

// Draws the indicator pill for the model's state, centred in the widget, and redraws on every
// change of the model. Takes no input.
class IndicatorView final : public QWidget {
  public:
    static constexpr int spacing = 8;
    static constexpr int horizontalPadding = 14;
    static constexpr int verticalPadding = 10;
    static constexpr int cornerRadius = 12;
    static constexpr int textMaxWidth = 320;
    static constexpr int fontPixelSize = 13;

    explicit IndicatorView(IndicatorModel& model, QWidget* parent = nullptr);

    // The pill's outline in this widget's coordinates; empty when the state shows nothing.
    QPainterPath pillPath() const;
    // The text lines the pill shows now.
    QStringList textLines() const;

    // Without a compositing manager translucent pixels show black: the pill is then painted
    // opaque and the window masked to its outline.
    void setOpaque(bool opaque);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    struct Layout;
    std::optional<Layout> layOut() const;
    void modelChanged();
    void updateSpinner();

    IndicatorModel& model_;
    QFont font_;
    QTimer spinnerTimer_;
    int spinnerStep_ = 0;
    bool opaque_ = false;
    Subscription stateSubscription_;
    Subscription levelSubscription_;
    Subscription transcriptSubscription_;
};

}  // namespace tellwick
