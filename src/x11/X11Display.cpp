#include "x11/X11Display.h"

#include <X11/Xlib.h>

#include "x11/X11ErrorTrap.h"

namespace tellwick {

void X11Free::operator()(void* p) const {
    if (p) XFree(p);
}

std::unique_ptr<X11Display> X11Display::open() {
    X11ErrorTrap::installHandlers();
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    auto owned = std::make_unique<X11Display>(Key{}, display);
    X11ErrorTrap::guardConnection(display, owned->lost_);
    return owned;
}

X11Display::~X11Display() {
    // Xlib leaves a broken connection locked, and XCloseDisplay would then wait for ever; its few
    // bytes are left behind instead (and the pointer is never reused).
    if (lost_) return;
    X11ErrorTrap::forgetConnection(display_);
    XCloseDisplay(display_);
}

bool X11Display::syncSucceeded() {
    if (lost_) return false;
    X11ErrorTrap trap;
    return trap.syncSucceeded(display_) && !lost_;
}

}  // namespace tellwick
