/*
 * Chooses the first panel whose desktop appears in the colon-separated desktop list, or which
 * applies to any desktop, and whose program is installed. The order of the table is the priority.
 */
#include "permissions/SoundSettingsCommand.h"

#include <array>

namespace tellwick {

namespace {

struct Panel {
    std::string_view desktop;  // the $XDG_CURRENT_DESKTOP entry that owns it; empty for any desktop
    std::vector<std::string> command;
};

// A function-local static, built once on the first call.
const std::array<Panel, 5>& panels() {
    static const std::array<Panel, 5> known{{
        {"GNOME", {"gnome-control-center", "sound"}},
        {"KDE", {"systemsettings", "kcm_pulseaudio"}},
        {"XFCE", {"pavucontrol"}},
        {"", {"pavucontrol"}},
        {"", {"gnome-control-center", "sound"}},
    }};
    return known;
}

// Compares each entry exactly and case-sensitively. For "ubuntu:GNOME" with "GNOME", the first
// entry fails and the remainder matches; an empty list gives false.
bool desktopListed(std::string_view list, std::string_view desktop) {
    while (!list.empty()) {
        const auto colon = list.find(':');
        if (list.substr(0, colon) == desktop) return true;
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
    }
    return false;
}

}  // namespace

std::optional<std::vector<std::string>> soundSettingsCommand(
    std::string_view currentDesktop, const std::function<bool(std::string_view program)>& installed) {
    for (const auto& panel : panels()) {
        // For example, with "KDE" the GNOME and XFCE rows are skipped; if systemsettings is
        // missing, pavucontrol is tried next.
        if (!panel.desktop.empty() && !desktopListed(currentDesktop, panel.desktop)) continue;
        if (installed(panel.command.front())) return panel.command;
    }
    return std::nullopt;
}

}  // namespace tellwick
