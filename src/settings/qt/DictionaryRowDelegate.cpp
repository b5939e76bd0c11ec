/*
 * Paints each dictionary row and handles clicks on it. A row shows a bold canonical term, an
 * optional "heard as" line when the phrase differs, an optional "suggested" badge, and pencil and
 * trash buttons at the right edge. The button rectangles are computed from the row rectangle
 * alone, so paint, editorEvent and helpEvent place them the same way without storing layout.
 * Clicks reach the owner through onEdit and onDelete with the row number. The placeholder row gets
 * only its text and none of the buttons.
 */
#include "settings/qt/DictionaryRowDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "settings/qt/DictionaryListModel.h"
#include "settings/qt/SettingsStyle.h"

namespace tellwick {
namespace {

using SettingsStyle::TextStyle;

// Spacing in pixels: the padding around the row content and beside the badge, the gap between the
// two text lines, the side of the square buttons, and the gap between the buttons.
constexpr int margin = 6;
constexpr int lineGap = 2;
constexpr int buttonSize = 22;
constexpr int buttonGap = 4;

QString heardAs(const QString& phrase) {
    // Wraps the phrase in curly double quotes after the translated label, e.g. heard as “sequel”
    // for the phrase sequel.
    return QObject::tr("heard as") + QStringLiteral(" \u201C") + phrase + QStringLiteral("\u201D");
}

// Every coordinate is a fraction of the box width, so the icon scales with the square button. Save
// and restore keep the pen and antialiasing from leaking into the rest of the row.
void drawTrash(QPainter* painter, const QRectF& box, const QColor& color) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.4);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter->setPen(pen);
    const qreal w = box.width();
    const qreal x = box.x();
    const qreal y = box.y();
    painter->drawLine(QPointF(x + w * 0.2, y + w * 0.28), QPointF(x + w * 0.8, y + w * 0.28));
    painter->drawLine(QPointF(x + w * 0.4, y + w * 0.28), QPointF(x + w * 0.42, y + w * 0.18));
    painter->drawLine(QPointF(x + w * 0.42, y + w * 0.18), QPointF(x + w * 0.58, y + w * 0.18));
    painter->drawLine(QPointF(x + w * 0.58, y + w * 0.18), QPointF(x + w * 0.6, y + w * 0.28));
    QPolygonF can({{x + w * 0.27, y + w * 0.28},
                   {x + w * 0.32, y + w * 0.84},
                   {x + w * 0.68, y + w * 0.84},
                   {x + w * 0.73, y + w * 0.28}});
    painter->drawPolyline(can);
    painter->drawLine(QPointF(x + w * 0.43, y + w * 0.4), QPointF(x + w * 0.44, y + w * 0.72));
    painter->drawLine(QPointF(x + w * 0.57, y + w * 0.4), QPointF(x + w * 0.56, y + w * 0.72));
    painter->restore();
}

void drawPencil(QPainter* painter, const QRectF& box, const QColor& color) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.4);
    pen.setJoinStyle(Qt::RoundJoin);
    painter->setPen(pen);
    const qreal w = box.width();
    const qreal x = box.x();
    const qreal y = box.y();
    QPolygonF body({{x + w * 0.22, y + w * 0.78},
                    {x + w * 0.26, y + w * 0.6},
                    {x + w * 0.66, y + w * 0.2},
                    {x + w * 0.8, y + w * 0.34},
                    {x + w * 0.4, y + w * 0.74}});
    // Appending the first point closes the outline, since drawPolyline does not join the ends.
    body << body.front();
    painter->drawPolyline(body);
    painter->drawLine(QPointF(x + w * 0.26, y + w * 0.6), QPointF(x + w * 0.4, y + w * 0.74));
    painter->drawLine(QPointF(x + w * 0.58, y + w * 0.28), QPointF(x + w * 0.72, y + w * 0.42));
    painter->restore();
}

}  // namespace

QRect DictionaryRowDelegate::deleteButtonRect(const QRect& row) {
    // Right-aligned inside the margin and centred vertically. For a row spanning x 0 to 299 and y
    // 0 to 39, the button covers x 272 to 293 and y 8 to 29.
    return QRect(row.right() - margin - buttonSize + 1, row.center().y() - buttonSize / 2, buttonSize,
                 buttonSize);
}

QRect DictionaryRowDelegate::editButtonRect(const QRect& row) {
    // Shifted left by one button width plus the gap: x 246 to 267 in the same row, leaving four
    // pixels before the trash button.
    return deleteButtonRect(row).translated(-(buttonSize + buttonGap), 0);
}

QSize DictionaryRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QFontMetrics body(SettingsStyle::font(TextStyle::headline, option.font));
    int height = body.height();
    if (index.data(DictionaryListModel::showsPhraseRole).toBool()) {
        height += lineGap + QFontMetrics(SettingsStyle::font(TextStyle::caption, option.font)).height();
    }
    // A row is at least as tall as a button. With a 17-pixel headline and no phrase line, the
    // height is max(17, 22) + 2 × 6 = 34.
    return QSize(option.rect.width(), std::max(height, buttonSize) + 2 * margin);
}

void DictionaryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    const QPalette& palette = option.palette;
    const QColor secondary = palette.color(QPalette::PlaceholderText);
    const QRect area = option.rect.adjusted(margin, margin, -margin, -margin);
    painter->save();
    // The placeholder row draws only its elided message, with no buttons or badge.
    if (index.data(DictionaryListModel::placeholderRole).toBool()) {
        painter->setFont(option.font);
        painter->setPen(secondary);
        painter->drawText(
            area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            painter->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, area.width()));
        painter->restore();
        return;
    }

    const QRect edit = editButtonRect(option.rect);
    const QRect remove = deleteButtonRect(option.rect);
    // The text column ends one gap before the pencil button, and the badge below narrows it
    // further.
    int textRight = edit.left() - buttonGap;

    if (index.data(DictionaryListModel::suggestedRole).toBool()) {
        const QFont badgeFont = SettingsStyle::font(TextStyle::caption2, option.font);
        const QFontMetrics metrics(badgeFont);
        const QString badge = tr("suggested");
        const int width = metrics.horizontalAdvance(badge);
        // The badge ends a margin before the text limit and spans the area's full height, so its
        // text centres on the row.
        const QRect badgeRect(textRight - width - margin, area.top(), width, area.height());
        painter->setFont(badgeFont);
        painter->setPen(secondary);
        painter->drawText(badgeRect, Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine, badge);
        textRight = badgeRect.left() - margin;
    }

    // Clamped so a very narrow row gives zero width instead of a negative one.
    const int textWidth = std::max(0, textRight - area.left());
    const QFont bold = SettingsStyle::font(TextStyle::headline, option.font);
    const QFontMetrics boldMetrics(bold);
    const bool showsPhrase = index.data(DictionaryListModel::showsPhraseRole).toBool();
    const QFont captionFont = SettingsStyle::font(TextStyle::caption, option.font);
    const QFontMetrics captionMetrics(captionFont);
    const int block = boldMetrics.height() + (showsPhrase ? lineGap + captionMetrics.height() : 0);
    // The one- or two-line text block is centred in the padded area.
    int top = area.top() + (area.height() - block) / 2;

    painter->setFont(bold);
    painter->setPen(palette.color(QPalette::Text));
    painter->drawText(QRect(area.left(), top, textWidth, boldMetrics.height()),
                      Qt::AlignLeft | Qt::TextSingleLine,
                      boldMetrics.elidedText(index.data().toString(), Qt::ElideRight, textWidth));
    if (showsPhrase) {
        top += boldMetrics.height() + lineGap;
        painter->setFont(captionFont);
        painter->setPen(secondary);
        const QString phrase = heardAs(index.data(DictionaryListModel::phraseRole).toString());
        painter->drawText(QRect(area.left(), top, textWidth, captionMetrics.height()),
                          Qt::AlignLeft | Qt::TextSingleLine,
                          captionMetrics.elidedText(phrase, Qt::ElideRight, textWidth));
    }

    drawPencil(painter, edit, palette.color(QPalette::ButtonText));
    drawTrash(painter, remove, SettingsStyle::red);
    painter->restore();
}

bool DictionaryRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                        const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Anything but a release, and any event on the placeholder row, goes to the base class.
    if (event->type() != QEvent::MouseButtonRelease ||
        index.data(DictionaryListModel::placeholderRole).toBool()) {
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const QPoint at = mouse->position().toPoint();
    // A release on a button is consumed and reported with the row number, even when no handler is
    // set. A release elsewhere on the row is not consumed.
    if (editButtonRect(option.rect).contains(at)) {
        if (onEdit) onEdit(index.row());
        return true;
    }
    if (deleteButtonRect(option.rect).contains(at)) {
        if (onDelete) onDelete(index.row());
        return true;
    }
    return false;
}

bool DictionaryRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                      const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Tooltips name the button under the pointer; elsewhere, and on the placeholder row, the base
    // class decides.
    if (event->type() == QEvent::ToolTip && !index.data(DictionaryListModel::placeholderRole).toBool()) {
        if (editButtonRect(option.rect).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), tr("Edit this term"), view);
            return true;
        }
        if (deleteButtonRect(option.rect).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), tr("Delete this term"), view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace tellwick
