#pragma once

#include <chrono>
#include <memory>

#include "foundation/StartupEnvironment.h"

typedef struct _GMainContext GMainContext;

namespace tellwick {

// Keeps every other thread's loop from dispatching GLib's default main context while it lives.
// When no loop is running the context, this thread takes it; when one is (Qt's, on the main
// thread), that loop is parked inside a source of ours until the hold ends, so it dispatches
// nothing else meanwhile. A loop that neither parks nor lets go within `patience` (its thread is
// blocked while owning the context) is not waited for: then nothing is held.
class DefaultContextHold {
  public:
    explicit DefaultContextHold(std::chrono::milliseconds patience);
    ~DefaultContextHold();
    DefaultContextHold(const DefaultContextHold&) = delete;
    DefaultContextHold& operator=(const DefaultContextHold&) = delete;

    bool held() const { return held_; }

    struct Park;

  private:
    GMainContext* context_;
    bool owned_ = false;
    bool held_ = false;
    std::shared_ptr<Park> park_;
};

// Makes the Qt application object made after this call run a loop of Qt's own instead of GLib's
// default main context. libatspi attaches the connection it opens to an application on that
// context before the reader can move it to its own; a loop running the context in that moment
// takes replies the reader waits for and runs libatspi's handlers beside the reader's thread.
// With no loop on it, the connection waits there untouched until the reader takes it.
// The setting goes into `environment`, to be taken back once the application object exists.
void keepQtLoopOffDefaultContext(StartupEnvironment& environment);

}  // namespace tellwick
