#pragma once

#include <functional>
#include <vector>

#include "app/AppMenu.h"

class QWidget;

namespace tellwick {

// A tray menu belongs to no window, so the keys its rows show (Ctrl+, and Ctrl+Q) cannot work
// through the menu. They work while one of the application's own windows is active: each row with
// a key gets a window-wide shortcut on that window that sends the row's command, as the row
// itself does. Adding them to a window that already has them changes nothing.
void addMenuShortcuts(QWidget& window, const std::vector<MenuItem>& items,
                      const std::function<void(MenuAction)>& onAction);

}  // namespace tellwick
