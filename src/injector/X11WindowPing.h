#pragma once

#include <chrono>
#include <optional>

#include "x11/X11Display.h"

namespace tellwick {

// Asks the client of a top-level window to echo a message back (_NET_WM_PING). A client handles
// its events in order, so once it answered, it has handled every key event sent to it before.
class X11WindowPing {
  public:
    // The active window, when its client says it answers pings.
    static std::optional<unsigned long> pingableActiveWindow(X11Display& display);
    // True when the client answered within the timeout.
    static bool ping(X11Display& display, unsigned long window, std::chrono::milliseconds timeout);
};

}  // namespace tellwick
