#include <gtest/gtest.h>

#include <map>
#include <set>

#include "permissions/PermissionRules.h"
#include "permissions/SoundSettingsCommand.h"

namespace tellwick {
namespace {

EnvironmentLookup environmentOf(std::map<std::string, std::string> values) {
    return [values](std::string_view name) -> std::optional<std::string> {
        const auto found = values.find(std::string(name));
        if (found == values.end()) return std::nullopt;
        return found->second;
    };
}

TEST(PermissionRulesTest, WaylandSessionsAreRecognisedByEitherMarker) {
    struct Case {
        std::map<std::string, std::string> environment;
        bool wayland;
    };
    const Case cases[] = {
        {{}, false},
        {{{"XDG_SESSION_TYPE", "x11"}}, false},
        {{{"XDG_SESSION_TYPE", "wayland"}}, true},
        {{{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-0"}}, true},
        {{{"WAYLAND_DISPLAY", ""}}, false},
        {{{"XDG_SESSION_TYPE", "tty"}}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isWaylandSession(environmentOf(c.environment)), c.wayland)
            << (c.environment.empty() ? "empty" : c.environment.begin()->second);
    }
}

TEST(PermissionRulesTest, XInputServesTheHotkeyFromVersionTwoPointOne) {
    struct Case {
        int major, minor;
        bool serves;
    };
    const Case cases[] = {{1, 5, false}, {2, 0, false}, {2, 1, true}, {2, 4, true}, {3, 0, true}};
    for (const auto& c : cases)
        EXPECT_EQ(xinputServesHotkey(c.major, c.minor), c.serves) << c.major << "." << c.minor;
}

TEST(SoundSettingsCommandTest, TheRunningDesktopsOwnPanelComesFirstThenTheMixer) {
    using Command = std::optional<std::vector<std::string>>;
    struct Case {
        std::string desktop;
        std::set<std::string> installed;
        Command expected;
    };
    const std::vector<std::string> gnome{"gnome-control-center", "sound"};
    const std::vector<std::string> kde{"systemsettings", "kcm_pulseaudio"};
    const std::vector<std::string> mixer{"pavucontrol"};
    const Case cases[] = {
        {"GNOME", {"gnome-control-center", "pavucontrol"}, gnome},
        {"ubuntu:GNOME", {"gnome-control-center", "pavucontrol"}, gnome},
        {"KDE", {"systemsettings", "pavucontrol", "gnome-control-center"}, kde},
        {"XFCE", {"gnome-control-center", "pavucontrol"}, mixer},
        {"", {"gnome-control-center", "pavucontrol", "systemsettings"}, mixer},
        {"LXQt", {"gnome-control-center"}, gnome},
        // Not on KDE: its panel is not used elsewhere.
        {"GNOMEISH", {"systemsettings"}, std::nullopt},
        {"KDE", {"gnome-control-center"}, gnome},
        {"GNOME", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto command = soundSettingsCommand(
            c.desktop, [&](std::string_view p) { return c.installed.count(std::string(p)) > 0; });
        EXPECT_EQ(command, c.expected) << "desktop " << c.desktop;
    }
}

}  // namespace
}  // namespace tellwick
