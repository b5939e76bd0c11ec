#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <memory>
#include <vector>

namespace tellwick::testing {

// Each change of the CLIPBOARD selection's owner, with the X server's time of it (milliseconds),
// as XFixes tells a connection of its own.
class ClipboardOwnerChanges {
  public:
    ClipboardOwnerChanges() : display_(XOpenDisplay(nullptr)) {
        int error = 0;
        if (!display_ || !XFixesQueryExtension(display_.get(), &eventBase_, &error)) return;
        XFixesSelectSelectionInput(display_.get(), DefaultRootWindow(display_.get()),
                                   XInternAtom(display_.get(), "CLIPBOARD", False),
                                   XFixesSetSelectionOwnerNotifyMask);
        XSync(display_.get(), False);
    }

    // The times of the changes since the last call.
    std::vector<Time> since() {
        std::vector<Time> times;
        if (!display_) return times;
        XSync(display_.get(), False);
        while (XPending(display_.get())) {
            XEvent event;
            XNextEvent(display_.get(), &event);
            if (event.type == eventBase_ + XFixesSelectionNotify)
                times.push_back(reinterpret_cast<XFixesSelectionNotifyEvent*>(&event)->timestamp);
        }
        return times;
    }

  private:
    struct Close {
        void operator()(Display* display) const { XCloseDisplay(display); }
    };
    std::unique_ptr<Display, Close> display_;
    int eventBase_ = 0;
};

}  // namespace tellwick::testing
