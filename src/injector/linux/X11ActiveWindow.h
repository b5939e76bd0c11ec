#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "x11/X11Display.h"

namespace tellwick {

// The frontmost application as X11 sees it: the window named by _NET_ACTIVE_WINDOW; without a
// window manager, or where that window is gone, the top-level window holding the input focus.
struct X11ActiveWindow {
    unsigned long window = 0;  // an X11 Window
    // WM_CLASS class name, else the executable name of _NET_WM_PID.
    std::optional<std::string> appID;
    std::optional<pid_t> pid;

    static std::optional<X11ActiveWindow> query(X11Display& display);
    // Whether the server still has `window` (an X11 Window).
    static bool exists(X11Display& display, unsigned long window);
};

}  // namespace tellwick
