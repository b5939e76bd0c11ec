#pragma once

#include <atomic>

typedef struct _XDisplay Display;

namespace tellwick {

// Xlib reports protocol errors to one process-wide handler whose default exits the process, and
// every X11 adapter of ours (hotkey tap, keystrokes, clipboard, active window) shares that process.
// The handler installed here is the only one: it hands an error to the trap open on the thread that
// made the failing request (Xlib calls it on that thread) and otherwise ignores it. It also keeps a
// lost connection from exiting the process before a display's own exit handler decides.
class X11ErrorTrap {
  public:
    X11ErrorTrap();
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Waits for the server to answer everything sent so far; true when no request failed since the
    // trap was opened or since the last call.
    bool syncSucceeded(Display* display);
    // The X error code of the first failure caught, 0 when none.
    int errorCode() const { return error_; }

    // A display whose user stops by itself when the connection is lost (X11Display, the key tap):
    // `lost` is set, on the thread that met the loss, before the Xlib call that met it returns, and
    // the process goes on. From then on its users must make no Xlib call on it at all. Forget it
    // before closing it; `lost` must outlive it.
    static void guardConnection(Display* display, std::atomic<bool>& lost);
    static void forgetConnection(Display* display);
    // What ends the process when any other display (a library's own) loses its connection; it
    // must not return. Without one, Xlib's default exit follows.
    using ForeignLoss = void (*)();
    static void onForeignConnectionLost(ForeignLoss end);

    // Installs the process-wide handlers; idempotent. Call before opening a display, and again
    // after a library that installs its own (Qt's xcb platform, when the application is made).
    static void installHandlers();

  private:
    int* previous_;
    int error_ = 0;
};

}  // namespace tellwick
