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
    return std::make_unique<X11Display>(Key{}, display);
}

X11Display::~X11Display() {
    XCloseDisplay(display_);
}

bool X11Display::syncSucceeded() {
    X11ErrorTrap trap;
    return trap.syncSucceeded(display_);
}

}  // namespace tellwick
