#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tellwick {

// The command line that opens the desktop's sound settings: the running desktop's own panel
// first ($XDG_CURRENT_DESKTOP, a colon-separated list), then the PulseAudio mixer, then any other
// known panel. `installed` says whether a program can be found on $PATH. Nothing when none is.
std::optional<std::vector<std::string>> soundSettingsCommand(
    std::string_view currentDesktop, const std::function<bool(std::string_view program)>& installed);

}  // namespace tellwick
