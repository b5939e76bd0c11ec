/*
 * Paints the indicator pill from the model. layOut() rebuilds the geometry from the current state,
 * transcript and level on every call, caching only the shaped text. paintEvent() draws the
 * background, then the lead and text only where the dirty rectangle touches them, then the meter.
 * State changes trigger a full repaint; levels go through MeterRepaintPacer, which repaints the
 * meter's rectangle at once or arms a single-shot timer. meterArea_ ties the two paths together:
 * layOut() records where the meter is, and repaintMeter() invalidates only that.
 */
#include "indicator/qt/IndicatorView.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "indicator/LevelMeter.h"

namespace tellwick {

namespace {

// Fixed colours, so the pill reads the same under any widget style.
const QColor red(255, 59, 48);
const QColor green(52, 199, 89);
const QColor yellow(255, 204, 0);

// Alpha factors for the secondary colour, the pill's fill when translucent, and the meter track,
// which multiplies the secondary alpha: 0.55 × 0.3 = 0.165.
constexpr qreal secondaryOpacity = 0.55;
constexpr qreal translucentFillOpacity = 0.85;
constexpr qreal trackOpacity = 0.3;
constexpr int spinnerSteps = 12;
// 1000 / 12 is 83 ms in integer division, so a full turn of twelve steps takes 996 ms.
constexpr int spinnerStepMs = 1000 / spinnerSteps;

// Each lead's box in pixels; the warning box is wider than tall to give the triangle a broader
// base.
QSizeF leadSize(IndicatorRow::Lead lead) {
    switch (lead) {
        case IndicatorRow::Lead::dot:
            return {10, 10};
        case IndicatorRow::Lead::spinner:
            return {16, 16};
        case IndicatorRow::Lead::info:
            return {15, 15};
        case IndicatorRow::Lead::warning:
            return {17, 15};
    }
    return {};
}

QPainterPath capsule(const QRectF& rect) {
    QPainterPath path;
    // Half the shorter side makes both ends semicircles: the 80 by 6 meter gets radius 3.
    const qreal radius = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// A filled circle with an "i" cut out of it.
QPainterPath infoGlyph(const QRectF& box) {
    QPainterPath circle;
    circle.addEllipse(box);
    // Glyph proportions are in fifteenths of the box width, so for the 15-pixel info box one unit
    // is one pixel.
    const qreal unit = box.width() / 15;
    const QPointF centre = box.center();
    QPainterPath letter;
    letter.addEllipse(QPointF(centre.x(), box.top() + 4 * unit), 1.2 * unit, 1.2 * unit);
    letter.addRoundedRect(QRectF(centre.x() - 1 * unit, box.top() + 6.3 * unit, 2 * unit, 5.7 * unit), unit,
                          unit);
    // Subtracting the letter leaves it as a hole through which the pill's fill shows.
    return circle.subtracted(letter);
}

// A filled triangle with rounded corners and an "!" cut out of it.
QPainterPath warningGlyph(const QRectF& box) {
    QPainterPath triangle;
    triangle.moveTo(box.center().x(), box.top());
    triangle.lineTo(box.right(), box.bottom());
    triangle.lineTo(box.left(), box.bottom());
    triangle.closeSubpath();
    // Units are fifteenths of the height, so the mark scales with the 15-pixel-high warning box
    // and stays on its vertical centre line.
    const qreal unit = box.height() / 15;
    const qreal x = box.center().x();
    QPainterPath mark;
    mark.addRoundedRect(QRectF(x - 1 * unit, box.top() + 4.5 * unit, 2 * unit, 5.5 * unit), unit, unit);
    mark.addEllipse(QPointF(x, box.top() + 12 * unit), 1.1 * unit, 1.1 * unit);
    return triangle.subtracted(mark);
}

}  // namespace

// Everything one paint needs, in widget coordinates; meter stays an empty rectangle when the row
// has no meter.
struct IndicatorView::Layout {
    IndicatorRow row;
    PillText text;
    QRectF pill;
    QRectF lead;
    QPointF textTopLeft;
    QRectF meter;
};

IndicatorView::IndicatorView(IndicatorModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    // Starting from the widget's font keeps its family, while pixel size and weight are fixed.
    font_ = font();
    font_.setPixelSize(fontPixelSize);
    font_.setWeight(QFont::Medium);
    // Mouse transparency and no focus keep the view from taking clicks or keyboard input.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    spinnerTimer_.setInterval(spinnerStepMs);
    QObject::connect(&spinnerTimer_, &QTimer::timeout, this, [this] {
        // Steps cycle 0 to 11; each tick repaints the whole widget.
        spinnerStep_ = (spinnerStep_ + 1) % spinnerSteps;
        update();
    });
    // Single-shot, because the pacer asks for one delayed repaint at a time and repaintDue()
    // decides when it fires whether it is still needed.
    meterTimer_.setSingleShot(true);
    QObject::connect(&meterTimer_, &QTimer::timeout, this, [this] {
        if (meterPacer_.repaintDue()) repaintMeter();
    });
    // now() counts milliseconds from here, giving the pacer one monotonic clock.
    clock_.start();
    stateSubscription_ = model_.state.subscribe([this](const IndicatorState&) { modelChanged(); });
    levelSubscription_ = model_.level.subscribe([this](float) { levelChanged(); });
    // A new transcript can change the text lines and the pill's width, so everything is redrawn.
    transcriptSubscription_ = model_.transcript.subscribe([this](const std::string&) { update(); });
}

std::chrono::milliseconds IndicatorView::now() const {
    return std::chrono::milliseconds(clock_.elapsed());
}

const PillText& IndicatorView::pillText(const std::string& text) const {
    // The cache holds one text: while the transcript stays the same, each level update reuses the
    // shaped lines. The returned reference stays valid until a different text is laid out.
    if (!textLayout_ || textLayout_->first != text)
        textLayout_.emplace(text, PillText::layOut(QString::fromStdString(text), font_, textMaxWidth));
    return textLayout_->second;
}

void IndicatorView::levelChanged() {
    // Levels outside recording or while hidden never reach the pacer, so it is not left waiting
    // for a draw.
    if (model_.state.get().kind() != IndicatorState::Kind::recording || !isVisible()) return;
    // The pacer compares fill widths, not levels: 0.5 gives 40 pixels, and 1.3 and 1.0 both give
    // 80, so a clipped input causes no repaint.
    const auto delay = meterPacer_.levelChanged(LevelMeter::fillWidth(model_.level.get()), now());
    if (!delay) return;
    // The pacer returns zero when a frame has already passed since the last draw; otherwise, drawn
    // at 100 ms and a level at 110 ms, the timer waits 16 − 10 = 6 ms.
    if (delay->count() == 0) {
        repaintMeter();
    } else {
        meterTimer_.start(static_cast<int>(delay->count()));
    }
}

void IndicatorView::repaintMeter() {
    // A state change or resize leaves meterArea_ empty; layOut() refills it as a side effect and
    // its result is discarded.
    if (meterArea_.isEmpty()) layOut();
    // The meter's capsule is antialiased into the pixels around it.
    update(meterArea_.adjusted(-1, -1, 1, 1));
}

void IndicatorView::setOpaque(bool opaque) {
    if (opaque_ == opaque) return;
    opaque_ = opaque;
    update();
}

std::optional<IndicatorView::Layout> IndicatorView::layOut() const {
    auto row = IndicatorRow::of(model_.state.get(), model_.transcript.get(), model_.level.get());
    if (!row) return std::nullopt;
    Layout layout{*row, pillText(row->text), {}, {}, {}, {}};

    const QSizeF lead = leadSize(row->lead);
    // Rounding up keeps the meter clear of the text: a text 101.3 wide takes 102.
    const qreal textWidth = std::ceil(layout.text.width);
    const qreal textHeight = std::ceil(layout.text.height());
    qreal contentWidth = lead.width() + spacing + textWidth;
    qreal contentHeight = std::max(lead.height(), textHeight);
    if (row->meterLevel) {
        contentWidth += spacing + LevelMeter::width;
        contentHeight = std::max(contentHeight, LevelMeter::height);
    }
    // Dot 10 + 8 + text 102 + 8 + meter 80 gives 208 of content and a pill 236 wide; its height is
    // the tallest item plus 20.
    const QSizeF pillSize(contentWidth + 2 * horizontalPadding, contentHeight + 2 * verticalPadding);
    // Flooring puts the pill's edges on whole pixels while keeping it centred in the widget.
    const QPointF pillTopLeft(std::floor((width() - pillSize.width()) / 2),
                              std::floor((height() - pillSize.height()) / 2));
    layout.pill = QRectF(pillTopLeft, pillSize);

    const qreal left = layout.pill.left() + horizontalPadding;
    const qreal middle = layout.pill.center().y();
    layout.lead = QRectF(QPointF(left, middle - lead.height() / 2), lead);
    layout.textTopLeft = QPointF(layout.lead.right() + spacing, std::round(middle - textHeight / 2));
    if (row->meterLevel) {
        layout.meter =
            QRectF(QPointF(layout.textTopLeft.x() + textWidth + spacing, middle - LevelMeter::height / 2),
                   QSizeF(LevelMeter::width, LevelMeter::height));
    }
    // Without a meter, meter is empty, so meterArea_ stays empty and a later repaintMeter() lays
    // out again.
    meterArea_ = layout.meter.toAlignedRect();
    return layout;
}

QPainterPath IndicatorView::pillPath() const {
    QPainterPath path;
    // Uses the same rectangle and radius as the painted fill, so the outline matches the pill;
    // hidden gives an empty path.
    if (const auto layout = layOut()) path.addRoundedRect(layout->pill, cornerRadius, cornerRadius);
    return path;
}

QStringList IndicatorView::textLines() const {
    const auto layout = layOut();
    return layout ? layout->text.lines : QStringList();
}

void IndicatorView::paintEvent(QPaintEvent* event) {
    const auto layout = layOut();
    if (!layout) return;
    // A repaint of the meter alone leaves the lead and the text as they are on screen.
    const QRect dirty = event->rect();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    const QColor primary = palette().color(QPalette::WindowText);
    QColor secondary = primary;
    secondary.setAlphaF(secondaryOpacity);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(opaque_ ? 1.0 : translucentFillOpacity);

    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // The fill covers the whole pill, but Qt clips painting to the update region, so a meter-only
    // update redraws just the background under the meter.
    painter.drawRoundedRect(layout->pill, cornerRadius, cornerRadius);

    // The two-pixel margin takes in antialiased pixels beyond the aligned rectangle.
    if (dirty.intersects(layout->lead.toAlignedRect().adjusted(-2, -2, 2, 2)))
        drawLead(painter, *layout, secondary);
    const QRectF textArea(layout->textTopLeft, QSizeF(std::ceil(layout->text.width), layout->text.height()));
    if (dirty.intersects(textArea.toAlignedRect().adjusted(-2, -2, 2, 2))) {
        painter.setFont(font_);
        painter.setPen(primary);
        for (qsizetype i = 0; i < layout->text.lines.size(); ++i) {
            // Each baseline is the top plus the ascent plus one line spacing per line: ascent 12
            // and spacing 16 give 12 and 28.
            const QPointF baseline(layout->textTopLeft.x(),
                                   layout->textTopLeft.y() + layout->text.ascent +
                                       static_cast<qreal>(i) * layout->text.lineSpacing);
            painter.drawText(baseline, layout->text.lines[i]);
        }
        // Clearing the pen keeps the meter fills below free of outlines.
        painter.setPen(Qt::NoPen);
    }

    // The meter is drawn on every paint that has one, whatever the dirty rectangle.
    if (layout->row.meterLevel) {
        QColor track = secondary;
        track.setAlphaF(secondary.alphaF() * trackOpacity);
        painter.fillPath(capsule(layout->meter), track);
        const qreal filled = LevelMeter::fillWidth(*layout->row.meterLevel);
        // At zero fill only the track shows.
        if (filled > 0) {
            painter.fillPath(capsule(QRectF(layout->meter.topLeft(), QSizeF(filled, LevelMeter::height))),
                             green);
        }
        // Every meter paint, full repaints included, reports to the pacer, so a following level
        // that fills the same width is dropped.
        meterPacer_.drawn(filled, now());
        ++meterPaints_;
    }
}

void IndicatorView::drawLead(QPainter& painter, const Layout& layout, const QColor& secondary) const {
    switch (layout.row.lead) {
        case IndicatorRow::Lead::dot:
            painter.setBrush(red);
            painter.drawEllipse(layout.lead);
            break;
        case IndicatorRow::Lead::spinner: {
            QPen pen(secondary, 2);
            pen.setCapStyle(Qt::RoundCap);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            // Each step turns the arc 30 degrees clockwise, since negative angles run clockwise in
            // Qt; arc angles are in sixteenths of a degree, hence the factors of 16 for a
            // 270-degree arc.
            const int start = -spinnerStep_ * (360 / spinnerSteps);
            // The 1.5 inset keeps the two-pixel pen inside the 16-pixel lead box.
            painter.drawArc(layout.lead.adjusted(1.5, 1.5, -1.5, -1.5), start * 16, 270 * 16);
            painter.setPen(Qt::NoPen);
            break;
        }
        case IndicatorRow::Lead::info:
            painter.fillPath(infoGlyph(layout.lead), secondary);
            break;
        case IndicatorRow::Lead::warning:
            painter.fillPath(warningGlyph(layout.lead), yellow);
            break;
    }
}

void IndicatorView::modelChanged() {
    // A whole repaint follows, which draws the meter afresh if the new state has one.
    meterPacer_.forget();
    meterTimer_.stop();
    // The meter may move with the new text, so its area is laid out afresh on the next meter
    // repaint.
    meterArea_ = QRect();
    updateSpinner();
    update();
}

void IndicatorView::updateSpinner() {
    // Called from modelChanged(), showEvent() and hideEvent(), so the spinner runs exactly while
    // processing is visible.
    const bool spinning = isVisible() && model_.state.get().kind() == IndicatorState::Kind::processing;
    // Checking isActive() avoids restarting a running timer, which would delay the next step.
    if (spinning && !spinnerTimer_.isActive()) spinnerTimer_.start();
    if (!spinning) spinnerTimer_.stop();
}

void IndicatorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateSpinner();
}

void IndicatorView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A hidden view keeps no pending meter repaint; the first level after showing again draws at
    // once.
    meterPacer_.forget();
    meterTimer_.stop();
    updateSpinner();
}

void IndicatorView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new size moves the centred pill, so the recorded meter area no longer holds.
    meterArea_ = QRect();
}

}  // namespace tellwick
