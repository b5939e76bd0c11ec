#pragma once

#include <memory>
#include <vector>

struct DBusConnection;
struct _AtspiAccessible;

namespace tellwick {

// libatspi set up on the thread that makes this object, with its bus traffic dispatched on a GLib
// main context of its own that this thread runs: the process's default context belongs to
// whatever main loop the main thread runs (Qt's among them). That loop is held still while
// libatspi's connections move off the default context, where libatspi first attaches them. One
// owner at a time: libatspi's state is process-wide. Made, used and destroyed on one thread.
class AtspiConnections {
  public:
    AtspiConnections();
    ~AtspiConnections();
    AtspiConnections(const AtspiConnections&) = delete;
    AtspiConnections& operator=(const AtspiConnections&) = delete;

    // False without an accessibility bus: libatspi must then not be entered, it aborts the process.
    bool ready() const { return ready_; }
    // Runs what arrived on the bus: pending events keep libatspi's cache (focus and active states
    // included) up to date.
    void dispatchPending();
    // Moves the connection libatspi opened to `app` onto our context, once.
    void adopt(_AtspiAccessible* app);

  private:
    struct DBusConnectionUnref {
        void operator()(DBusConnection* c) const;
    };
    std::vector<std::unique_ptr<DBusConnection, DBusConnectionUnref>> adopted_;
    bool ready_ = false;
};

}  // namespace tellwick
