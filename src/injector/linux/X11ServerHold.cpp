/*
 * Grabs the X server on construction and ungrabs it once, in end or the destructor; both are
 * skipped on a lost display.
 */
#include "injector/linux/X11ServerHold.h"

#include <X11/Xlib.h>

namespace tellwick {

X11ServerHold::X11ServerHold(X11Display& display) : display_(display) {
    if (display_.lost()) return;
    XGrabServer(display_.get());
    held_ = true;
}

X11ServerHold::~X11ServerHold() {
    end();
}

void X11ServerHold::end() {
    if (!held_) return;
    held_ = false;
    if (display_.lost()) return;
    XUngrabServer(display_.get());
    // Flushed so the ungrab and the requests queued behind it go out now.
    XFlush(display_.get());
}

}  // namespace tellwick
