#pragma once

#include "x11/X11Display.h"

namespace tellwick {

// Holds the X server for one display's requests alone, from construction until destruction (or
// `end`): no other client's request is handled in between, a keyboard grab among them. The whole
// desktop waits meanwhile, so a hold spans a round trip and a few requests, never a wait.
class X11ServerHold {
  public:
    explicit X11ServerHold(X11Display& display);
    ~X11ServerHold();
    X11ServerHold(const X11ServerHold&) = delete;
    X11ServerHold& operator=(const X11ServerHold&) = delete;

    // Lets go now, sending what was queued behind the hold.
    void end();

  private:
    X11Display& display_;
    bool held_ = false;
};

}  // namespace tellwick
