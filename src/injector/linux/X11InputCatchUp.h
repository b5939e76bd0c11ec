#pragma once

#include <memory>
#include <mutex>

#include "injector/InputCatchUp.h"
#include "x11/X11Display.h"

namespace tellwick {

// Pings the active window (_NET_WM_PING) once the input is posted: its answer comes after every
// key sent to it before. A window that does not say it answers pings (xterm) gives no check. One
// check at a time: a check holds the connection until it ends, and ends before this object.
class X11InputCatchUp final : public InputCatchUp {
  public:
    X11InputCatchUp() = default;
    X11InputCatchUp(const X11InputCatchUp&) = delete;
    X11InputCatchUp& operator=(const X11InputCatchUp&) = delete;

    std::unique_ptr<Check> ask() override;

  private:
    class Ping;

    std::mutex mutex_;
    // Opened at the first question, not at start-up.
    std::unique_ptr<X11Display> display_;
};

}  // namespace tellwick
