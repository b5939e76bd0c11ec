#include "injector/linux/X11KeyboardGrabCheck.h"

#include <X11/Xlib.h>

#include "x11/X11ErrorTrap.h"

namespace tellwick {

bool X11KeyboardGrabCheck::probeReady() {
    if (!display_) {
        display_ = X11Display::open();
        if (!display_) return false;
        Display* d = display_->get();
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        probe_ = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                               CWOverrideRedirect, &attributes);
        if (!display_->syncSucceeded()) probe_ = 0;
    }
    return probe_ != 0 && !display_->lost();
}

bool X11KeyboardGrabCheck::heldByAnother() {
    std::lock_guard lock(mutex_);
    if (!probeReady()) return false;
    Display* d = display_->get();
    X11ErrorTrap trap;
    const int status = XGrabKeyboard(d, probe_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    switch (status) {
        case AlreadyGrabbed:
        case GrabFrozen:
            return true;
        case GrabSuccess:
            // Not expected on an unmapped window; let go at once all the same.
            XUngrabKeyboard(d, CurrentTime);
            XSync(d, False);
            return false;
        default:  // GrabNotViewable: the keyboard is free
            return false;
    }
}

}  // namespace tellwick
