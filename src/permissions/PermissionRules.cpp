/*
 * Reads process environment variables and applies the rules that decide whether the session and
 * the XInput version can serve the hotkey.
 */
#include "permissions/PermissionRules.h"

#include <cstdlib>

namespace tellwick {

EnvironmentLookup processEnvironment() {
    return [](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        if (!value) return std::nullopt;
        return std::string(value);
    };
}

bool isWaylandSession(const EnvironmentLookup& environment) {
    // Either signal is enough; an empty WAYLAND_DISPLAY does not count.
    if (environment("XDG_SESSION_TYPE") == std::optional<std::string>("wayland")) return true;
    const auto wayland = environment("WAYLAND_DISPLAY");
    return wayland && !wayland->empty();
}

bool xinputServesHotkey(int major, int minor) {
    // For example, 2.0 gives false, while 2.1 and 3.0 give true.
    return major > 2 || (major == 2 && minor >= 1);
}

}  // namespace tellwick
