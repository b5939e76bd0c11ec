#pragma once

#include <exception>
#include <future>
#include <memory>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "foundation/BackgroundRunner.h"
#include "foundation/MainExecutor.h"
#include "foundation/MainThreadHop.h"

namespace tellwick {

// The result of work done off the main thread: its value, or the exception it threw.
template <typename R>
class Outcome {
  public:
    using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;

    static Outcome success(Value value) { return Outcome(std::move(value)); }
    static Outcome failure(std::exception_ptr error) { return Outcome(std::move(error)); }

    bool ok() const { return std::holds_alternative<Value>(state_); }
    // The value; rethrows the failure.
    Value& value() {
        if (!ok()) std::rethrow_exception(error());
        return std::get<Value>(state_);
    }
    std::exception_ptr error() const { return ok() ? nullptr : std::get<std::exception_ptr>(state_); }

  private:
    explicit Outcome(Value value) : state_(std::move(value)) {}
    explicit Outcome(std::exception_ptr error) : state_(std::move(error)) {}
    std::variant<Value, std::exception_ptr> state_;
};

namespace detail {
template <typename Work>
auto captureOutcome(Work& work, std::stop_token stop) {
    using R = std::conditional_t<std::is_invocable_v<Work&, std::stop_token>,
                                 std::invoke_result<Work&, std::stop_token>, std::invoke_result<Work&>>::type;
    try {
        if constexpr (std::is_void_v<R>) {
            if constexpr (std::is_invocable_v<Work&, std::stop_token>) {
                work(stop);
            } else {
                work();
            }
            return Outcome<R>::success({});
        } else if constexpr (std::is_invocable_v<Work&, std::stop_token>) {
            return Outcome<R>::success(work(stop));
        } else {
            return Outcome<R>::success(work());
        }
    } catch (...) {
        return Outcome<R>::failure(std::current_exception());
    }
}
}  // namespace detail

// Runs `work()` (or `work(stop_token)`) on the runner, then `done(target, Outcome)` on the main
// thread if the target still exists. Blocking calls never run on the main thread this way, and a
// result never reaches an object that has gone.
template <typename T, typename Work, typename Done>
void runOffMain(BackgroundRunner& runner, BackgroundRunner::Priority priority, MainExecutor& main,
                std::weak_ptr<T> target, Work work, Done done) {
    runner.run(priority, [&main, target = std::move(target), work = std::move(work),
                          done = std::move(done)](std::stop_token stop) mutable {
        auto outcome = detail::captureOutcome(work, stop);
        postIfAlive(main, std::move(target),
                    [done = std::move(done), outcome = std::move(outcome)](T& alive) mutable {
                        done(alive, std::move(outcome));
                    });
    });
}

template <typename Work, typename Done>
void runOffMain(BackgroundRunner& runner, BackgroundRunner::Priority priority, MainExecutor& main,
                const Lifetime& lifetime, Work work, Done done) {
    runner.run(priority, [&main, tracker = lifetime.tracker(), work = std::move(work),
                          done = std::move(done)](std::stop_token stop) mutable {
        auto outcome = detail::captureOutcome(work, stop);
        main.post(
            [tracker = std::move(tracker), done = std::move(done), outcome = std::move(outcome)]() mutable {
                if (!tracker.expired()) done(std::move(outcome));
            });
    });
}

// Waits for a future (a store operation) off the main thread and delivers it as above.
template <typename T, typename R, typename Done>
void whenReady(BackgroundRunner& runner, MainExecutor& main, std::weak_ptr<T> target, std::future<R> future,
               Done done) {
    auto shared = std::make_shared<std::future<R>>(std::move(future));
    runOffMain(
        runner, BackgroundRunner::Priority::userInitiated, main, std::move(target),
        [shared]() -> R { return shared->get(); }, std::move(done));
}

// A message for the log or the user from a failed Outcome.
std::string describeFailure(const std::exception_ptr& error);

}  // namespace tellwick
