#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "recognition/ASREvent.h"
#include "support/TWXErrorPrinter.h"

namespace tellwick::testing {

// Collects the events a recognition client delivers, from whichever thread.
class EventRecorder {
  public:
    void operator()(ASREvent event) {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
        }
        changed_.notify_all();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }
    std::vector<ASREvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Real time, generous: only a failing test waits this long.
    bool waitForCount(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<ASREvent> events_;
};

// Only while the event lives.
inline const TWXError* errorOf(const ASREvent& event) {
    const auto* error = std::get_if<ASREvent::Error>(&event.value);
    return error ? &error->error : nullptr;
}

}  // namespace tellwick::testing
