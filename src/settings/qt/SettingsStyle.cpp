/*
 * Styling helpers for the settings pages. font derives each text style from a base font, and
 * section builds a titled group box whose bold title font does not pass to its body. The label
 * helpers make plain-text labels and dimmed, word-wrapped captions, colouring through the palette.
 * The icon helpers paint a character, or one of a few vector symbols, onto a transparent square
 * pixmap in a given colour.
 */
#include "settings/qt/SettingsStyle.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QVBoxLayout>

namespace tellwick::SettingsStyle {

QFont font(TextStyle style, const QFont& base) {
    QFont result = base;
    // Set explicitly, so that text inside a bold group box title's widget does not inherit it.
    result.setBold(false);
    // A font sized in pixels reports a point size of -1, so 10 points is used then. With a 10 pt
    // base, title2 is 16 pt, caption 8.6 pt and caption2 7.8 pt; body and headline keep the base
    // size.
    const qreal size = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    switch (style) {
        case TextStyle::body:
            break;
        case TextStyle::headline:
            result.setBold(true);
            break;
        case TextStyle::title2:
            result.setPointSizeF(size * 1.6);
            result.setBold(true);
            break;
        case TextStyle::caption:
            result.setPointSizeF(size * 0.86);
            break;
        case TextStyle::caption2:
            result.setPointSizeF(size * 0.78);
            break;
    }
    return result;
}

Section section(const QString& title, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    // Children inherit the box's font, which is why the content widget gets the body style next.
    box->setFont(font(TextStyle::headline, parent->font()));
    // Group box titles are bold; their contents are not.
    auto* content = new QWidget(box);
    content->setFont(font(TextStyle::body, parent->font()));
    (new QVBoxLayout(box))->addWidget(content);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    return {box, content, layout};
}

QLabel* plainLabel(const QString& text, TextStyle style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    // Starts from the label's own font, which comes from the parent when one is given, so a
    // caption scales from its page's font.
    label->setFont(font(style, label->font()));
    return label;
}

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = plainLabel(text, TextStyle::caption, parent);
    label->setWordWrap(true);
    // Dims the label once, from the palette it has now.
    setSecondary(label);
    return label;
}

// All three text roles are set so the colour shows on labels, button captions and edited text
// alike.
void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

void setSecondary(QWidget* widget) {
    // The colour is copied from the current palette, so a later palette change does not re-dim the
    // widget.
    setTextColor(widget, widget->palette().color(QPalette::PlaceholderText));
}

QIcon glyphIcon(const QString& glyph, const QColor& color, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont glyphFont = painter.font();
    // The character takes three quarters of the square: at the default size of 32 that is 24
    // pixels, centred.
    glyphFont.setPixelSize(size * 3 / 4);
    painter.setFont(glyphFont);
    // An invalid colour gives a black pen; glyphs that carry their own colours, such as emoji,
    // keep them.
    painter.setPen(color.isValid() ? color : QColor(Qt::black));
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, glyph);
    painter.end();
    return QIcon(pixmap);
}

QPixmap symbol(Symbol which, const QColor& color, int size) {
    const qreal ratio = 2.0;  // drawn at twice the size so it stays sharp on scaled screens
    // For size 16 the pixmap holds 32 × 32 pixels but reports 16 × 16 through the ratio, so the
    // coordinates below stay in logical units.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // The circle's bounds leave a margin of 6% of the size on each side.
    const QRectF box(s * 0.06, s * 0.06, s * 0.88, s * 0.88);
    const auto strokeOf = [&](qreal width, const QColor& c) {
        QPen pen(c, width);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        return pen;
    };
    switch (which) {
        case Symbol::checkCircleFilled: {
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawEllipse(box);
            // A white tick, 12% of the size thick, drawn over the filled circle.
            painter.setPen(strokeOf(s * 0.12, Qt::white));
            painter.drawPolyline(
                QPolygonF({{s * 0.28, s * 0.52}, {s * 0.44, s * 0.67}, {s * 0.72, s * 0.35}}));
            break;
        }
        case Symbol::warningTriangleFilled:
        case Symbol::warningTriangle: {
            QPainterPath triangle;
            triangle.moveTo(s * 0.5, s * 0.08);
            triangle.lineTo(s * 0.95, s * 0.9);
            triangle.lineTo(s * 0.05, s * 0.9);
            triangle.closeSubpath();
            // The filled form fills the triangle and draws a white mark on it; the outlined form
            // strokes both the triangle and the mark in the colour.
            const bool filled = which == Symbol::warningTriangleFilled;
            painter.setPen(filled ? QPen(Qt::NoPen) : strokeOf(s * 0.08, color));
            painter.setBrush(filled ? QBrush(color) : QBrush(Qt::NoBrush));
            painter.drawPath(triangle);
            const QColor mark = filled ? QColor(Qt::white) : color;
            painter.setPen(strokeOf(s * 0.1, mark));
            painter.drawLine(QPointF(s * 0.5, s * 0.36), QPointF(s * 0.5, s * 0.6));
            // With a round cap, a point draws as a dot as wide as the pen.
            painter.drawPoint(QPointF(s * 0.5, s * 0.76));
            break;
        }
        case Symbol::infoCircle: {
            painter.setPen(strokeOf(s * 0.08, color));
            painter.setBrush(Qt::NoBrush);
            // Inset by a further 4% so the 8% stroke fits inside the square.
            painter.drawEllipse(box.adjusted(s * 0.04, s * 0.04, -s * 0.04, -s * 0.04));
            painter.setPen(strokeOf(s * 0.1, color));
            painter.drawLine(QPointF(s * 0.5, s * 0.46), QPointF(s * 0.5, s * 0.72));
            painter.drawPoint(QPointF(s * 0.5, s * 0.3));
            break;
        }
        case Symbol::waveform: {
            painter.setPen(strokeOf(s * 0.09, color));
            const qreal heights[] = {0.2, 0.45, 0.75, 0.5, 0.3, 0.6, 0.25};
            // Seven bars, 0.12 of the size apart from x = 0.14 to 0.86, each centred vertically; a
            // height of 0.75 spans 0.125 to 0.875 of the size.
            for (int i = 0; i < 7; ++i) {
                const qreal x = s * (0.14 + i * 0.12);
                const qreal h = s * heights[i] / 2;
                painter.drawLine(QPointF(x, s / 2 - h), QPointF(x, s / 2 + h));
            }
            break;
        }
    }
    painter.end();
    return pixmap;
}

QLabel* symbolLabel(Symbol which, const QColor& color, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(parent);
    // The symbol matches the font's line height, and the fixed size keeps layouts from stretching
    // the label beyond it.
    const int size = QFontMetrics(font).height();
    label->setPixmap(symbol(which, color, size));
    label->setFixedSize(size, size);
    return label;
}

}  // namespace tellwick::SettingsStyle
