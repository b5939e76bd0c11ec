// Holds the keyboard as a password prompt does (an active grab on the root window) until it is
// killed. Writes "grabbed" to the file it is given once it holds the keyboard (or "refused" and
// the grab's status), then a line for every key that reaches it.
#include <X11/Xlib.h>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 2;
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, KeyPressMask);
    const int status = XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    const std::string report = argv[1];
    {
        // Whole, or not at all: the test reads it while it waits.
        std::ofstream out(report + ".part");
        out << (status == GrabSuccess ? std::string("grabbed") : "refused " + std::to_string(status)) << '\n';
    }
    std::rename((report + ".part").c_str(), report.c_str());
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
