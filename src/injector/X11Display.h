#pragma once

#include <memory>

// Xlib's own declaration; its header is kept out of ours (its macros clash with other code).
typedef struct _XDisplay Display;

namespace tellwick {

// One connection to the X server, owned. Xlib connections are not shared between threads: each
// adapter opens its own and uses it from one thread at a time.
// Owner of memory Xlib hands out (freed with XFree).
struct X11Free {
    void operator()(void* p) const;
};

class X11Display {
public:
    // Nothing when the display cannot be opened ($DISPLAY unset or unreachable).
    static std::unique_ptr<X11Display> open();
    ~X11Display();
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    Display* get() const { return display_; }

    // Runs the requests issued since the last call and reports whether any of them failed.
    // Xlib's default handler would end the process on a harmless BadWindow (a window closing
    // while we look at it), so failures are collected instead.
    bool syncSucceeded();

private:
    explicit X11Display(Display* display) : display_(display) {}
    Display* display_;
};

}  // namespace tellwick
