#pragma once

#include <memory>
#include <mutex>

#include "injector/KeyboardGrabCheck.h"
#include "x11/X11Display.h"

namespace tellwick {

// Asks the X server for the keyboard on a window of our own that is never mapped. The server
// answers "already grabbed" for a keyboard another client holds before it looks at the window, and
// "not viewable" otherwise, so no grab is ever made: the focused application sees no focus
// change (grabbing on the root would send it FocusOut and FocusIn, which toolkits act on).
class X11KeyboardGrabCheck final : public KeyboardGrabCheck {
  public:
    X11KeyboardGrabCheck() = default;
    X11KeyboardGrabCheck(const X11KeyboardGrabCheck&) = delete;
    X11KeyboardGrabCheck& operator=(const X11KeyboardGrabCheck&) = delete;

    // False where the display cannot be reached: nothing can be typed there either.
    bool heldByAnother() override;

  private:
    // Opens the display and makes the probe window at the first question, not at start-up; false
    // while either is missing.
    bool probeReady();

    std::mutex mutex_;
    std::unique_ptr<X11Display> display_;
    unsigned long probe_ = 0;  // an X11 Window, never mapped; closing the display destroys it
};

}  // namespace tellwick
