#include "x11/XlibThreads.h"

#include <X11/Xlib.h>

#include "x11/X11ErrorTrap.h"
#include "x11/XInputVersion.h"

namespace tellwick {

XlibThreads::XlibThreads() {
    XInitThreads();
    // It only holds libXi's record and sends nothing more, but a broken connection must not end
    // the process from here either (Xlib's default handler would exit).
    X11ErrorTrap::installHandlers();
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    X11ErrorTrap::guardConnection(display_, lost_);
    int opcode = 0;
    int event = 0;
    int error = 0;
    if (!XQueryExtension(display_, "XInputExtension", &opcode, &event, &error)) return;
    int major = 2;
    int minor = 1;
    holdsXInput_ = queryXInputVersion(display_, major, minor);
}

XlibThreads::~XlibThreads() {
    if (!display_ || lost_) return;
    X11ErrorTrap::forgetConnection(display_);
    XCloseDisplay(display_);
}

}  // namespace tellwick
