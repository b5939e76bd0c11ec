#include "injector/X11Display.h"

#include <X11/Xlib.h>

#include <mutex>

namespace tellwick {

namespace {

// Xlib allows only a process-wide handler; it runs on the thread that made the failing request,
// so each thread keeps its own flag.
thread_local bool requestFailed = false;

int collectError(Display*, XErrorEvent*) {
    requestFailed = true;
    return 0;
}

void installErrorHandler() {
    static std::once_flag once;
    std::call_once(once, [] { XSetErrorHandler(collectError); });
}

}  // namespace

void X11Free::operator()(void* p) const {
    if (p) XFree(p);
}

std::unique_ptr<X11Display> X11Display::open() {
    installErrorHandler();
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    return std::unique_ptr<X11Display>(new X11Display(display));
}

X11Display::~X11Display() { XCloseDisplay(display_); }

bool X11Display::syncSucceeded() {
    requestFailed = false;
    XSync(display_, False);
    const bool ok = !requestFailed;
    requestFailed = false;
    return ok;
}

}  // namespace tellwick
