#pragma once

#include <exception>
#include <memory>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>

#include "foundation/BackgroundRunner.h"
#include "foundation/Deferred.h"
#include "foundation/MainExecutor.h"
#include "foundation/MainThreadHop.h"
#include "foundation/Outcome.h"

namespace tellwick {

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

// Delivers a result that a worker hands over later (a store operation) as `done(target, Outcome)`
// on the main thread if the target still exists. The worker posts it as it finishes: no thread
// waits for it.
template <typename T, typename R, typename Done>
void whenReady(MainExecutor& main, std::weak_ptr<T> target, Deferred<R> result, Done done) {
    result.onReady([&main, target = std::move(target), done = std::move(done)](Outcome<R> outcome) mutable {
        postIfAlive(main, std::move(target),
                    [done = std::move(done), outcome = std::move(outcome)](T& alive) mutable {
                        done(alive, std::move(outcome));
                    });
    });
}

// runOffMain for work that needs a result delivered later: once `input` is ready, `work(value)`
// runs on the runner and `done(target, Outcome)` on the main thread. A failed input goes to `done`
// as it is, and the work does not run. The job is queued from the main thread while the target
// lives, so the runner need only outlive the target.
template <typename T, typename A, typename Work, typename Done>
void runOffMain(BackgroundRunner& runner, BackgroundRunner::Priority priority, MainExecutor& main,
                std::weak_ptr<T> target, Deferred<A> input, Work work, Done done) {
    using R = std::invoke_result_t<Work&, A>;
    whenReady(main, target, std::move(input),
              [&runner, priority, &main, target, work = std::move(work), done = std::move(done)](
                  T& alive, Outcome<A> given) mutable {
                  if (!given.ok()) {
                      done(alive, Outcome<R>::failure(given.error()));
                      return;
                  }
                  runOffMain(
                      runner, priority, main, std::move(target),
                      [work = std::move(work), value = std::move(given.value())]() mutable {
                          return work(std::move(value));
                      },
                      std::move(done));
              });
}

// A message for the log or the user from a failed Outcome.
std::string describeFailure(const std::exception_ptr& error);

}  // namespace tellwick
