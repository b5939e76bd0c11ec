#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "hotkey/HotkeyEvent.h"

namespace tellwick::testing {

// A hotkey handler for tests: records what the manager reports, and on which thread.
class HotkeyEventRecorder {
  public:
    void operator()(const HotkeyEvent& event) {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        threads_.push_back(std::this_thread::get_id());
        changed_.notify_all();
    }
    // Waits (up to a generous ten seconds) until at least `count` events are recorded.
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return events_.size() >= count; });
    }
    std::vector<HotkeyEvent> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Returns the events recorded so far and forgets them.
    std::vector<HotkeyEvent> take() {
        std::lock_guard lock(mutex_);
        threads_.clear();
        return std::exchange(events_, {});
    }
    std::thread::id threadOf(std::size_t index) {
        std::lock_guard lock(mutex_);
        return threads_.at(index);
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<HotkeyEvent> events_;
    std::vector<std::thread::id> threads_;
};

}  // namespace tellwick::testing
