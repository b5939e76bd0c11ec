/*
 * Gives a window one tagged QShortcut per menu row that has a key and a command. The tag lets a
 * later call see that the set is already there.
 */
#include "app/qt/MenuShortcuts.h"

#include <QShortcut>
#include <QWidget>

namespace tellwick {

namespace {
const QString kName = QStringLiteral("menuShortcut");
}

void addMenuShortcuts(QWidget& window, const std::vector<MenuItem>& items,
                      const std::function<void(MenuAction)>& onAction) {
    // Any tagged direct child means the set exists, so repeated calls add nothing.
    if (window.findChild<QShortcut*>(kName, Qt::FindDirectChildrenOnly)) return;
    for (const auto& item : items) {
        if (item.separator || item.shortcut.empty() || item.action == MenuAction::none) continue;
        auto* shortcut = new QShortcut(QKeySequence(QString::fromStdString(item.shortcut)), &window);
        shortcut->setObjectName(kName);
        // Window-wide: the shortcut fires while any widget of this window has focus.
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, &window, [onAction, action = item.action] {
            if (onAction) onAction(action);
        });
    }
}

}  // namespace tellwick
