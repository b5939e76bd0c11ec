#include "injector/PasteShortcut.h"

#include <set>

namespace tellwick {

PasteShortcut pasteShortcutFor(const std::optional<std::string>& appID) {
    static const std::set<std::string> terminals{
        "Gnome-terminal", "kgx",       "konsole",    "Xfce4-terminal", "Tilix",     "Terminator",
        "kitty",          "Alacritty", "Lxterminal", "Mate-terminal",  "qterminal", "org.wezfurlong.wezterm",
    };
    return appID && terminals.contains(*appID) ? PasteShortcut::controlShiftV : PasteShortcut::controlV;
}

}  // namespace tellwick
