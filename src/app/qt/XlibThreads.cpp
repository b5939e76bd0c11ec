#include "app/qt/XlibThreads.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace tellwick {

void enableXlibThreads() {
    XInitThreads();
    // libXi makes its process-wide extension record on first use, without a lock: the key tap's
    // thread and the permission reads would race to make it. Made here, before either starts.
    if (Display* display = XOpenDisplay(nullptr)) {
        int opcode = 0, event = 0, error = 0;
        if (XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) {
            int major = 2, minor = 1;
            XIQueryVersion(display, &major, &minor);
        }
        XCloseDisplay(display);
    }
}

}  // namespace tellwick
