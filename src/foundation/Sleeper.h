#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stop_token>

namespace tellwick {

// A wait that ends early when its stop token is requested. Injected wherever logic waits, so
// tests run on virtual time.
class Sleeper {
  public:
    virtual ~Sleeper() = default;
    // True when the whole duration passed, false when the wait was cancelled.
    virtual bool sleepFor(std::chrono::milliseconds duration, std::stop_token stop) = 0;
};

// Real time, on the monotonic clock.
class SystemSleeper final : public Sleeper {
  public:
    bool sleepFor(std::chrono::milliseconds duration, std::stop_token stop) override;
};

// Virtual time for tests: sleepers block until the test moves the clock past their deadline
// (or their token is requested). Safe to use from several threads.
class VirtualTime final : public Sleeper {
  public:
    bool sleepFor(std::chrono::milliseconds duration, std::stop_token stop) override;

    // Returns once every sleeper has looked at the new time: those it reached have woken and are
    // no longer counted by `sleepers`, the others sleep on. So a test can tell that nothing woke
    // early without waiting in real time for something that should not happen.
    void advance(std::chrono::milliseconds by);
    std::chrono::milliseconds now() const;
    std::size_t sleepers() const;
    // Blocks (in real time, up to the timeout) until at least `count` threads are asleep.
    bool waitForSleepers(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds{5000}) const;
    // Blocks until at least `count` threads are asleep, or until `stop` is requested; true for
    // the former. No real-time bound: the other thread's own end is what stops the wait.
    bool waitForSleepers(std::size_t count, std::stop_token stop) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    std::chrono::milliseconds now_{0};
    std::size_t sleeping_ = 0;
    // Bumped by each advance; `caughtUp_` counts the sleepers that have looked at the time since.
    std::uint64_t advances_ = 0;
    std::size_t caughtUp_ = 0;
};

}  // namespace tellwick
