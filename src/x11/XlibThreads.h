#pragma once

#include <atomic>

// Xlib's own declaration; its header is kept out of ours (its macros clash with other code).
typedef struct _XDisplay Display;

namespace tellwick {

// Makes Xlib safe for a process whose threads each open their own displays: the key tap, the
// permission reads and the injection adapters. Build it on the main thread before any other code
// uses Xlib, and keep it until every such thread has been joined.
//
// Xlib's locks alone are not enough. libXi keeps one process-wide record of the displays that
// used XInput, makes it without a lock when the first one does, and frees it, again without a
// lock, when the last of them closes. Two threads that each open, query and close a display of
// their own would make and free that record under each other's hands. The display held here
// uses XInput first and stays open, so the record is made once, here, and never freed while
// the other threads run.
class XlibThreads {
  public:
    XlibThreads();
    ~XlibThreads();
    XlibThreads(const XlibThreads&) = delete;
    XlibThreads& operator=(const XlibThreads&) = delete;

    // Whether libXi's record is held (false without an X server or without XInput).
    bool holdsXInput() const { return holdsXInput_; }

  private:
    Display* display_ = nullptr;
    bool holdsXInput_ = false;
    std::atomic<bool> lost_{false};
};

}  // namespace tellwick
