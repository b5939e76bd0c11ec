#pragma once

#include <chrono>
#include <memory>
#include <type_traits>
#include <utility>

#include "foundation/MainExecutor.h"

namespace tellwick {

// The one way to reach the main thread from anywhere: the work runs there only if its target still
// exists when the task's turn comes. The check happens on the main thread, where the target is
// destroyed, so a target cannot die while its work runs.
//
// Targets owned by a shared_ptr are tracked by a weak_ptr. Objects with another owner (a member,
// a unique_ptr, a QObject) hold a `Lifetime` member. Code that hops from another thread takes the
// Lifetime's tracker while still on the main thread (the member itself may be gone by the time the
// other thread runs) and posts with the tracker: a `std::weak_ptr<void>` target runs `work()`.

// Marks the lifetime of the object that holds it. Destroy the owner on the main thread.
class Lifetime {
  public:
    Lifetime() = default;
    Lifetime(const Lifetime&) : Lifetime() {}  // a copy is a new object with a life of its own
    Lifetime& operator=(const Lifetime&) { return *this; }

    std::weak_ptr<void> tracker() const { return alive_; }

  private:
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

namespace detail {
template <typename T, typename F>
void runIfAlive(const std::weak_ptr<T>& target, F& work) {
    if (auto alive = target.lock()) {
        if constexpr (std::is_void_v<T>) {
            work();
        } else {
            work(*alive);
        }
    }
}
}  // namespace detail

// Posts `work(target)` (or `work()` for a Lifetime's tracker) to the main thread; it is skipped if
// the target has gone by then.
template <typename T, typename F>
void postIfAlive(MainExecutor& main, std::weak_ptr<T> target, F work) {
    main.post(
        [target = std::move(target), work = std::move(work)]() mutable { detail::runIfAlive(target, work); });
}

// Posts `work()` to the main thread; it is skipped if the owner of `lifetime` has gone by then.
template <typename F>
void postIfAlive(MainExecutor& main, const Lifetime& lifetime, F work) {
    main.post([tracker = lifetime.tracker(), work = std::move(work)]() mutable {
        if (!tracker.expired()) work();
    });
}

// Timed versions of the two above; the handle cancels the task.
template <typename T, typename F>
TaskHandle postAfterIfAlive(MainExecutor& main, std::chrono::milliseconds delay, std::weak_ptr<T> target,
                            F work) {
    return main.postAfter(delay, [target = std::move(target), work = std::move(work)]() mutable {
        detail::runIfAlive(target, work);
    });
}

template <typename F>
TaskHandle postAfterIfAlive(MainExecutor& main, std::chrono::milliseconds delay, const Lifetime& lifetime,
                            F work) {
    return main.postAfter(delay, [tracker = lifetime.tracker(), work = std::move(work)]() mutable {
        if (!tracker.expired()) work();
    });
}

}  // namespace tellwick
