#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace tellwick::testing {

// Brings the visible window of process `pid` that also matches `match` (xdotool search terms) to
// the front, as a window manager may leave a new window unfocused; true once done. Every condition
// must hold (--all): the pid alone would match other clients' windows. Until the program has
// mapped its window the search finds nothing, and xdotool's search ends in an X error when a
// window it walks past is destroyed under it (an earlier window still going away), so a failed
// search or activation is tried again until `deadline` (no --sync on the search: it would wait
// past any deadline for a window that never comes).
inline bool activateWindow(pid_t pid, const std::string& match,
                           std::chrono::steady_clock::time_point deadline) {
    const std::string command = "xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " " +
                                match + " windowactivate --sync >/dev/null 2>&1";
    while (std::system(command.c_str()) != 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

}  // namespace tellwick::testing
