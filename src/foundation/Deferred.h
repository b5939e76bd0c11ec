#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "foundation/Outcome.h"

namespace tellwick {

namespace detail {
template <typename R>
struct DeferredState {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<Outcome<R>> outcome;
    std::function<void(Outcome<R>)> continuation;
    bool resolved = false;
};
}  // namespace detail

template <typename R>
class Promise;

// A result that a worker delivers later, like std::future, with one addition: instead of being
// waited for, it can hand its outcome to a continuation, which then runs on the thread that
// delivers it. So a result can be forwarded (to the main thread, say) without a thread parked in
// get() for it. Read once: get() or onReady(), after which it is no longer valid().
template <typename R>
class Deferred {
  public:
    Deferred() = default;

    bool valid() const { return state_ != nullptr; }

    void wait() const {
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, [&] { return state_->outcome.has_value(); });
    }
    template <typename Rep, typename Period>
    std::future_status wait_for(std::chrono::duration<Rep, Period> bound) const {
        std::unique_lock lock(state_->mutex);
        return state_->ready.wait_for(lock, bound, [&] { return state_->outcome.has_value(); })
                   ? std::future_status::ready
                   : std::future_status::timeout;
    }

    // Waits, then returns the value or rethrows the failure.
    R get() {
        wait();
        auto state = std::move(state_);
        Outcome<R> outcome = std::move(*state->outcome);
        if constexpr (std::is_void_v<R>) {
            outcome.value();
        } else {
            return std::move(outcome.value());
        }
    }

    // Hands the outcome to `then(Outcome<R>)`: at once on this thread when it is already there,
    // otherwise on the thread that delivers it, as part of delivering it.
    template <typename F>
    void onReady(F then) {
        auto state = std::move(state_);
        std::unique_lock lock(state->mutex);
        if (!state->outcome) {
            state->continuation = std::move(then);
            return;
        }
        Outcome<R> outcome = std::move(*state->outcome);
        state->outcome.reset();
        lock.unlock();
        then(std::move(outcome));
    }

  private:
    friend class Promise<R>;
    explicit Deferred(std::shared_ptr<detail::DeferredState<R>> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::DeferredState<R>> state_;
};

// The delivering side of a Deferred, like std::promise. One that goes without delivering delivers
// a broken_promise future_error, so a reader never waits for ever.
template <typename R>
class Promise {
  public:
    Promise() : state_(std::make_shared<detail::DeferredState<R>>()) {}
    ~Promise() {
        if (state_ && !state_->resolved)
            deliver(Outcome<R>::failure(
                std::make_exception_ptr(std::future_error(std::future_errc::broken_promise))));
    }
    Promise(Promise&&) noexcept = default;
    Promise& operator=(Promise&&) = delete;
    Promise(const Promise&) = delete;
    Promise& operator=(const Promise&) = delete;

    Deferred<R> get_future() { return Deferred<R>(state_); }

    // Runs the reader's continuation, if it has one, before returning.
    void deliver(Outcome<R> outcome) {
        std::unique_lock lock(state_->mutex);
        if (state_->resolved) throw std::future_error(std::future_errc::promise_already_satisfied);
        state_->resolved = true;
        if (auto then = std::move(state_->continuation)) {
            state_->continuation = nullptr;
            lock.unlock();
            then(std::move(outcome));
            return;
        }
        state_->outcome.emplace(std::move(outcome));
        lock.unlock();
        state_->ready.notify_all();
    }
    template <typename... V>
    void set_value(V&&... value) {
        if constexpr (std::is_void_v<R>) {
            deliver(Outcome<R>::success({}));
        } else {
            deliver(Outcome<R>::success(std::forward<V>(value)...));
        }
    }
    void set_exception(std::exception_ptr error) { deliver(Outcome<R>::failure(std::move(error))); }

  private:
    std::shared_ptr<detail::DeferredState<R>> state_;
};

}  // namespace tellwick
