#include "x11/XInputVersion.h"

#include <X11/Xlib.h>
#include <X11/extensions/XI.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>

namespace tellwick {

bool queryXInputVersion(Display* display, int& major, int& minor) {
    // libXi fetches the server's XInput version once per display, on the first call that needs it,
    // and XIQueryVersion reads that record without checking it: when the connection breaks during
    // that fetch, the process dies inside libXi. XGetExtensionVersion makes the same fetch and
    // checks its own answer, so once it has an answer the record is there, and when it has none
    // the connection is gone and XIQueryVersion is not called at all.
    XExtensionVersion* version = XGetExtensionVersion(display, INAME);
    if (version == nullptr || version == reinterpret_cast<XExtensionVersion*>(NoSuchExtension)) return false;
    const bool present = version->present;
    XFree(version);
    return present && XIQueryVersion(display, &major, &minor) == Success;
}

}  // namespace tellwick
