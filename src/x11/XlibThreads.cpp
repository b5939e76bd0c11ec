#include "x11/XlibThreads.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace tellwick {

XlibThreads::XlibThreads() {
    XInitThreads();
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    int opcode = 0;
    int event = 0;
    int error = 0;
    if (!XQueryExtension(display_, "XInputExtension", &opcode, &event, &error)) return;
    int major = 2;
    int minor = 1;
    holdsXInput_ = XIQueryVersion(display_, &major, &minor) == Success;
}

XlibThreads::~XlibThreads() {
    if (display_) XCloseDisplay(display_);
}

}  // namespace tellwick
