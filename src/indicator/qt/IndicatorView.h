#pragma once

#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "foundation/Observable.h"
#include "indicator/IndicatorModel.h"
#include "indicator/IndicatorRow.h"
#include "indicator/MeterRepaintPacer.h"
#include "indicator/qt/PillText.h"

namespace tellwick {

// Draws the indicator pill for the model's state, centred in the widget, and redraws on every
// change of the model's state and transcript. A new level redraws only the meter, and only when
// the meter would look different, at most once per display frame. Takes no input.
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

    // How many times the meter has been drawn; for tests.
    int meterPaints() const { return meterPaints_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    struct Layout;
    std::optional<Layout> layOut() const;
    void modelChanged();
    void updateSpinner();
    void drawLead(QPainter& painter, const Layout& layout, const QColor& secondary) const;
    void levelChanged();
    void repaintMeter();
    const PillText& pillText(const std::string& text) const;
    std::chrono::milliseconds now() const;

    IndicatorModel& model_;
    QFont font_;
    QTimer spinnerTimer_;
    int spinnerStep_ = 0;
    bool opaque_ = false;
    // The text's layout for the last text drawn: shaping it again for each level would cost more
    // than the rest of the pill.
    mutable std::optional<std::pair<std::string, PillText>> textLayout_;
    // Where the meter was last laid out, for redrawing it alone.
    mutable QRect meterArea_;
    MeterRepaintPacer meterPacer_;
    QTimer meterTimer_;
    QElapsedTimer clock_;
    int meterPaints_ = 0;
    Subscription stateSubscription_;
    Subscription levelSubscription_;
    Subscription transcriptSubscription_;
};

}  // namespace tellwick
