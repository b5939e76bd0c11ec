#include "injector/PasteShortcut.h"

#include <set>

namespace tellwick {

PasteShortcut pasteShortcutFor(const std::optional<std::string>& appID) {
    static const std::set<std::string> terminals{
        "Gnome-terminal", "kgx",       "konsole",    "Xfce4-terminal", "Tilix",     "Terminator",
        "kitty",          "Alacritty", "Lxterminal", "Mate-terminal",  "qterminal", "org.wezfurlong.wezterm",
    };
    // Control+Shift+V is Control+V there: "quote the next key" to the program inside.
    static const std::set<std::string> primaryOnly{"XTerm"};
    if (appID && primaryOnly.contains(*appID)) return PasteShortcut::shiftInsert;
    return appID && terminals.contains(*appID) ? PasteShortcut::controlShiftV : PasteShortcut::controlV;
}

}  // namespace tellwick
