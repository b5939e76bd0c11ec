#pragma once

#include <atomic>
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
//
// When the server goes away, Xlib's default is to end the whole process from whichever thread
// noticed, under every other thread still running. This connection is only marked lost instead:
// the thread that uses it sees lost() and ends its loop, and the program decides how it ends.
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

    // True once the connection to the server has broken; every later request fails at once.
    bool lost() const { return lost_.load(); }

    // Runs the requests issued since the last call and reports whether any of them failed.
    // Xlib's default handler would end the process on a harmless BadWindow (a window closing
    // while we look at it), so failures are collected instead.
    // Always false once the connection is lost.
    bool syncSucceeded();

  private:
    Display* display_;
    std::atomic<bool> lost_{false};
};

}  // namespace tellwick
