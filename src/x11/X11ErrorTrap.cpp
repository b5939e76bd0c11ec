#include "x11/X11ErrorTrap.h"

#include <X11/Xlib.h>

#include <mutex>

namespace tellwick {
namespace {

// The error slot of the trap open on this thread, if any.
thread_local int* openTrap = nullptr;

int handleXError(Display*, XErrorEvent* event) {
    if (openTrap && *openTrap == 0) *openTrap = event->error_code;
    return 0;
}

// A lost connection: returning lets the display's own exit handler decide; displays that set
// none still exit as Xlib does by default.
int handleXIOError(Display*) {
    return 0;
}

}  // namespace

void X11ErrorTrap::installHandlers() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        XSetErrorHandler(handleXError);
        XSetIOErrorHandler(handleXIOError);
    });
}

X11ErrorTrap::X11ErrorTrap() : previous_(openTrap) {
    installHandlers();
    openTrap = &error_;
}

X11ErrorTrap::~X11ErrorTrap() {
    openTrap = previous_;
}

bool X11ErrorTrap::syncSucceeded(Display* display) {
    XSync(display, False);
    const bool ok = error_ == 0;
    error_ = 0;
    return ok;
}

}  // namespace tellwick
