#pragma once

#include <memory>

// Xlib's own declaration; its header is kept out of ours (its macros clash with other code).
typedef struct _XDisplay Display;

namespace tellwick {

// Owner of memory Xlib hands out (freed with XFree).
struct X11Free {
    void operator()(void* p) const;
};

// One connection to the X server, owned. Xlib connections are not shared between threads: each
// adapter opens its own and uses it from one thread at a time.
class X11Display {
    // Only open() makes one: a display is never without its connection.
    struct Key {
        explicit Key() = default;
    };

  public:
    X11Display(Key, Display* display) : display_(display) {}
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
    Display* display_;
};

}  // namespace tellwick
