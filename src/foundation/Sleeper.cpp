/*
 * Implements real and virtual waits that both end early on a stop request. Virtual time counts the
 * sleepers and how many have rechecked the clock since the last advance, so advance() can block
 * until each has seen the new time.
 */
#include "foundation/Sleeper.h"

namespace tellwick {

bool SystemSleeper::sleepFor(std::chrono::milliseconds duration, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    const auto deadline = std::chrono::steady_clock::now() + duration;
    // The predicate never holds, so only the deadline or a stop request ends this wait.
    cv.wait_until(lock, stop, deadline, [] { return false; });
    return !stop.stop_requested();
}

bool VirtualTime::sleepFor(std::chrono::milliseconds duration, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    const auto deadline = now_ + duration;
    ++sleeping_;
    // A new sleeper counts as caught up, since it reads the current time as it starts.
    ++caughtUp_;
    auto seen = advances_;
    changed_.notify_all();
    const bool stopped = !changed_.wait(lock, stop, [&] {
        if (seen != advances_) {
            seen = advances_;
            ++caughtUp_;
            changed_.notify_all();
        }
        return now_ >= deadline;
    });
    --sleeping_;
    // Leaving, it takes itself out of caughtUp_ only if it was counted for the latest advance,
    // which keeps caughtUp_ equal to sleeping_ reachable for a waiting advance().
    if (seen == advances_) --caughtUp_;
    changed_.notify_all();
    return !stopped;
}

void VirtualTime::advance(std::chrono::milliseconds by) {
    std::unique_lock lock(mutex_);
    now_ += by;
    ++advances_;
    caughtUp_ = 0;
    changed_.notify_all();
    changed_.wait(lock, [&] { return caughtUp_ == sleeping_; });
}

std::chrono::milliseconds VirtualTime::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::size_t VirtualTime::sleepers() const {
    std::lock_guard lock(mutex_);
    return sleeping_;
}

bool VirtualTime::waitForSleepers(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return sleeping_ >= count; });
}

bool VirtualTime::waitForSleepers(std::size_t count, std::stop_token stop) const {
    std::unique_lock lock(mutex_);
    return changed_.wait(lock, stop, [&] { return sleeping_ >= count; });
}

}  // namespace tellwick
