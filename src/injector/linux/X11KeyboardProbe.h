#pragma once

#include "x11/X11Display.h"

namespace tellwick {

// Asks the X server for the keyboard on a window of its own that is never mapped. The server
// answers "already grabbed" for a keyboard another client holds before it looks at the window, and
// "not viewable" otherwise, so no grab is ever made: the focused application sees no focus
// change (grabbing on the root would send it FocusOut and FocusIn, which toolkits act on).
class X11KeyboardProbe {
  public:
    // Makes the window on `display`, which must outlive the probe.
    explicit X11KeyboardProbe(X11Display& display);
    ~X11KeyboardProbe();
    X11KeyboardProbe(const X11KeyboardProbe&) = delete;
    X11KeyboardProbe& operator=(const X11KeyboardProbe&) = delete;

    // One round trip. False where the window could not be made or the display is lost: nothing
    // can be typed there either.
    bool heldByAnother();

  private:
    X11Display& display_;
    unsigned long window_ = 0;  // an X11 Window, never mapped
};

}  // namespace tellwick
