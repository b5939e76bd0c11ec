/*
 * Turns the core's menu rows into tray rows and wraps each row's command in a closure that calls
 * the shared handler. The tray is shown only on the first fill.
 */
#include "app/qt/QtStatusMenu.h"

namespace tellwick {

QtStatusMenu::QtStatusMenu(std::unique_ptr<TrayMenu> tray, std::function<void(MenuAction)> onAction)
    : tray_(std::move(tray)), onAction_(std::move(onAction)) {}

void QtStatusMenu::setItems(const std::vector<MenuItem>& items) {
    std::vector<TrayMenuItem> rows;
    rows.reserve(items.size());
    for (const auto& item : items) {
        if (item.separator) {
            rows.push_back({TrayMenuItem::Kind::separator, "", false, "", {}});
            continue;
        }
        std::function<void()> triggered;
        // A row with no command gets an empty std::function instead of a closure.
        if (item.action != MenuAction::none) {
            // onAction_ is copied into the closure, so the closure does not depend on this object
            // staying alive.
            triggered = [onAction = onAction_, action = item.action] {
                if (onAction) onAction(action);
            };
        }
        rows.push_back(
            {TrayMenuItem::Kind::action, item.title, item.enabled, item.shortcut, std::move(triggered)});
    }
    tray_->setItems(rows);
    // Shown once it has its rows: a host never gets an empty menu.
    if (!shown_) tray_->show();
    shown_ = true;
}

}  // namespace tellwick
