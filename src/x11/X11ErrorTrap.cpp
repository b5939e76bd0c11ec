#include "x11/X11ErrorTrap.h"

#include <X11/Xlib.h>

#include <mutex>
#include <set>
// For LockDisplay: the lock a lost connection's exit handler takes back (see markLost). Included
// last, as its min and max macros would break the standard headers.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace tellwick {
namespace {

// The error slot of the trap open on this thread, if any.
thread_local int* openTrap = nullptr;

int handleXError(Display*, XErrorEvent* event) {
    if (openTrap && *openTrap == 0) *openTrap = event->error_code;
    return 0;
}

// The displays that stop by themselves when their connection is lost (they set an exit handler),
// and what ends the process when another one (a library's) loses its connection.
struct LostConnections {
    std::mutex mutex;
    std::set<Display*> guarded;
    X11ErrorTrap::ForeignLoss onForeignLoss = nullptr;
};

LostConnections& lostConnections() {
    static LostConnections state;
    return state;
}

// A lost connection: returning lets the display's own exit handler decide. A display that set
// none would exit as Xlib does by default, from whichever thread noticed, so the program's own end
// is taken instead when it named one.
int handleXIOError(Display* display) {
    X11ErrorTrap::ForeignLoss end = nullptr;
    {
        auto& state = lostConnections();
        std::lock_guard lock(state.mutex);
        if (state.guarded.contains(display)) return 0;
        end = state.onForeignLoss;
    }
    if (end) end();
    return 0;
}

// The exit handler of a guarded display. Xlib calls it from inside the call that met the loss,
// after releasing that call's hold on the display's lock, and when it returns the call releases
// the lock again on its way out: a second unlock of an unlocked mutex. Taking the lock back here
// makes that release the one that balances the call's own.
void markLost(Display* display, void* lost) {
    static_cast<std::atomic<bool>*>(lost)->store(true);
    LockDisplay(display);
}

}  // namespace

void X11ErrorTrap::installHandlers() {
    // Set each time, not once: a library may have put its own in place since (Qt's xcb platform
    // does when it connects, with one that ends the process on a lost connection).
    XSetErrorHandler(handleXError);
    XSetIOErrorHandler(handleXIOError);
}

void X11ErrorTrap::guardConnection(Display* display, std::atomic<bool>& lost) {
    XSetIOErrorExitHandler(display, markLost, &lost);
    auto& state = lostConnections();
    std::lock_guard lock(state.mutex);
    state.guarded.insert(display);
}

void X11ErrorTrap::forgetConnection(Display* display) {
    auto& state = lostConnections();
    std::lock_guard lock(state.mutex);
    state.guarded.erase(display);
}

void X11ErrorTrap::onForeignConnectionLost(ForeignLoss end) {
    auto& state = lostConnections();
    std::lock_guard lock(state.mutex);
    state.onForeignLoss = end;
}

X11ErrorTrap::X11ErrorTrap() : previous_(openTrap) {
    installHandlers();
    openTrap = &error_;
}

X11ErrorTrap::~X11ErrorTrap() {
    openTrap = previous_;
}

bool X11ErrorTrap::syncSucceeded(Display* display) {
    XSync(display, False);
    const bool ok = error_ == 0;
    error_ = 0;
    return ok;
}

}  // namespace tellwick
