#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tellwick {

// What counts as granted on a Linux desktop, apart from the reads themselves.

// Reads an environment variable; nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;
EnvironmentLookup processEnvironment();

// A Wayland session: an X client there hears only the keys typed into other X clients, so the
// hotkey cannot be served even when an X display (XWayland) answers.
bool isWaylandSession(const EnvironmentLookup& environment);

// XInput 2.1 delivers raw key events whatever grabs other clients hold.
bool xinputServesHotkey(int major, int minor);

}  // namespace tellwick
