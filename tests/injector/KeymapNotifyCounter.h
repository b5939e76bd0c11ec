#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <memory>

#include "x11/X11Display.h"

namespace tellwick::testing {

// Counts the keymap notifications every client of the display receives (the core MappingNotify
// and XKB's XkbMapNotify) from its creation on, on a connection of its own.
class KeymapNotifyCounter {
  public:
    KeymapNotifyCounter() : display_(X11Display::open()) {
        if (!display_) return;
        int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        if (!XkbQueryExtension(display_->get(), &opcode, &xkbEvent_, &error, &major, &minor)) return;
        XkbSelectEvents(display_->get(), XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
        display_->syncSucceeded();
        ready_ = true;
    }

    bool ready() const { return ready_; }

    struct Counts {
        int core = 0;
        int xkb = 0;
    };

    // What arrived so far (a round trip first, so nothing the server sent is still on its way).
    Counts counts() {
        Display* d = display_->get();
        display_->syncSucceeded();
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type == MappingNotify) {
                ++counts_.core;
            } else if (event.type == xkbEvent_ &&
                       reinterpret_cast<XkbAnyEvent&>(event).xkb_type == XkbMapNotify) {
                ++counts_.xkb;
            }
        }
        return counts_;
    }

  private:
    std::unique_ptr<X11Display> display_;
    int xkbEvent_ = 0;
    bool ready_ = false;
    Counts counts_;
};

}  // namespace tellwick::testing
