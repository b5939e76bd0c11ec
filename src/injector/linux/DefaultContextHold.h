#pragma once

#include <chrono>
#include <memory>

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

}  // namespace tellwick
