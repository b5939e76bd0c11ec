#include "permissions/linux/X11InputExtensions.h"

#include <X11/Xlib.h>

#include "x11/X11Display.h"
#include "x11/XInputVersion.h"

namespace tellwick {

X11InputExtensions readX11InputExtensions() {
    X11InputExtensions found;
    // A display of the shared kind: a server lost halfway through is a failed read, not Xlib's
    // end of the process.
    const auto display = X11Display::open();
    if (!display) return found;
    found.displayOpened = true;
    int opcode = 0;
    int event = 0;
    int error = 0;
    if (XQueryExtension(display->get(), "XInputExtension", &opcode, &event, &error)) {
        // The server answers with the highest version both sides speak, at most the one asked.
        int major = 2;
        int minor = 1;
        if (queryXInputVersion(display->get(), major, minor))
            found.xinput = X11InputExtensions::Version{major, minor};
    }
    found.xtest = XQueryExtension(display->get(), "XTEST", &opcode, &event, &error);
    return found;
}

}  // namespace tellwick
