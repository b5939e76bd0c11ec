// Holds the keyboard as a password prompt does (an active grab on the root window) until it is
// killed. Writes "grabbed" to the file it is given once it holds the keyboard (or "refused" and
// the grab's status), then a line for every key press that reaches it.
//
// Given a count as well, it first writes "watching" and takes the keyboard only once that many key
// presses have gone through the server (to whichever client): a prompt that comes up while text
// is being typed.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Whole, or not at all: the test reads it while it waits.
void writeReport(const std::string& report, const std::string& line) {
    {
        std::ofstream out(report + ".part");
        out << line << '\n';
    }
    std::rename((report + ".part").c_str(), report.c_str());
}

// Waits until `count` raw key presses have gone through the server.
bool awaitPresses(Display* display, long count, const std::string& report) {
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) return false;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XIEventMask mask{XIAllMasterDevices, sizeof(bits), bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
    writeReport(report, "watching");
    for (long seen = 0; seen < count;) {
        XEvent e;
        XNextEvent(display, &e);
        if (e.xcookie.type == GenericEvent && e.xcookie.extension == opcode &&
            XGetEventData(display, &e.xcookie)) {
            if (e.xcookie.evtype == XI_RawKeyPress) ++seen;
            XFreeEventData(display, &e.xcookie);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string report = argv[1];
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 2;
    if (argc > 2 && !awaitPresses(display, std::atol(argv[2]), report)) return 2;
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, KeyPressMask);
    const int status = XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    writeReport(report, status == GrabSuccess ? std::string("grabbed") : "refused " + std::to_string(status));
    if (status != GrabSuccess) return 1;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == KeyPress) {
            std::ofstream out(report, std::ios::app);
            out << "key " << event.xkey.keycode << '\n';
        }
    }
}
