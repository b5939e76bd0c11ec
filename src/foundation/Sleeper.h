#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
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

    void advance(std::chrono::milliseconds by);
    std::chrono::milliseconds now() const;
    // Blocks (in real time, up to the timeout) until at least `count` threads are asleep.
    bool waitForSleepers(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds{5000}) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    std::chrono::milliseconds now_{0};
    std::size_t sleeping_ = 0;
};

}  // namespace tellwick
