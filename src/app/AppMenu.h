#pragma once

#include <string>
#include <vector>

#include "auth/AuthCoordinator.h"

namespace tellwick {

// The commands of the status menu.
enum class MenuAction { none, signIn, signOut, settings, checkForUpdates, quit };

// One row of the status menu. The shell escapes '&' in titles before giving them to Qt, where it
// would mark a mnemonic (e-mail addresses may hold one).
struct MenuItem {
    std::string title;  // empty for a separator
    MenuAction action = MenuAction::none;
    bool enabled = false;
    bool separator = false;
    std::string shortcut;  // in QKeySequence's portable text form, e.g. "Ctrl+Q"

    bool operator==(const MenuItem&) const = default;
};

// The menu, top to bottom, for the sign-in state.
std::vector<MenuItem> appMenuItems(const AuthCoordinator::State& state);
// The account row alone.
MenuItem accountMenuItem(const AuthCoordinator::State& state);

// Seam for the shell: the tray item (tooltip "Tellwick", a microphone icon) and its menu. The
// shell calls AppCore::performMenuAction with an item's action when it is chosen.
class StatusMenu {
  public:
    virtual ~StatusMenu() = default;
    virtual void setItems(const std::vector<MenuItem>& items) = 0;
};

}  // namespace tellwick
