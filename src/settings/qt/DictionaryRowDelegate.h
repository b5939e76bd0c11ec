#pragma once

#include <QStyledItemDelegate>
#include <functional>

namespace tellwick {

// Draws a dictionary row (the spelling in bold, "heard as “…”" below it when the phrase
// differs, the "suggested" badge) with its edit and delete buttons, and reports clicks on them.
class DictionaryRowDelegate final : public QStyledItemDelegate {
  public:
    explicit DictionaryRowDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    std::function<void(int row)> onEdit;
    std::function<void(int row)> onDelete;

    // Where the two buttons sit in a row's rectangle.
    static QRect editButtonRect(const QRect& row);
    static QRect deleteButtonRect(const QRect& row);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

}  // namespace tellwick
