/*
 * Tests for another client's keyboard grab by trying XGrabKeyboard on a private 1×1 input-only
 * window, made with the probe and destroyed with it.
 */
#include "injector/linux/X11KeyboardProbe.h"

#include <X11/Xlib.h>

#include "x11/X11ErrorTrap.h"

namespace tellwick {

X11KeyboardProbe::X11KeyboardProbe(X11Display& display) : display_(display) {
    if (display_.lost()) return;
    Display* d = display_.get();
    XSetWindowAttributes attributes{};
    // Override-redirect keeps the window manager from managing the window.
    attributes.override_redirect = True;
    window_ = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                            CWOverrideRedirect, &attributes);
    // A failed creation leaves window_ at 0, which makes every check answer false.
    if (!display_.syncSucceeded()) window_ = 0;
}

X11KeyboardProbe::~X11KeyboardProbe() {
    if (window_ == 0 || display_.lost()) return;
    XDestroyWindow(display_.get(), window_);
    display_.syncSucceeded();
}

bool X11KeyboardProbe::heldByAnother() {
    if (window_ == 0 || display_.lost()) return false;
    Display* d = display_.get();
    X11ErrorTrap trap;
    const int status = XGrabKeyboard(d, window_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    switch (status) {
        // Another client holds the keyboard, or has it frozen.
        case AlreadyGrabbed:
        case GrabFrozen:
            return true;
        case GrabSuccess:
            // Not expected on an unmapped window; let go at once all the same.
            XUngrabKeyboard(d, CurrentTime);
            // Synced so the ungrab reaches the server before returning.
            XSync(d, False);
            return false;
        default:  // GrabNotViewable: the keyboard is free
            return false;
    }
}

}  // namespace tellwick
