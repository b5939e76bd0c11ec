#pragma once

#include <chrono>
#include <functional>

#include "foundation/MainExecutor.h"

namespace tellwick {

// A repeating timer on the main thread. Cancelling the handle stops the ticks; a tick already
// running finishes.
class Ticker {
  public:
    virtual ~Ticker() = default;
    // The first tick comes one interval from now.
    virtual TaskHandle every(std::chrono::milliseconds interval, std::function<void()> tick) = 0;
};

// Ticks through the main executor's delayed tasks, so tests run it on virtual time.
class MainExecutorTicker final : public Ticker {
  public:
    explicit MainExecutorTicker(MainExecutor& main) : main_(main) {}
    TaskHandle every(std::chrono::milliseconds interval, std::function<void()> tick) override;

  private:
    MainExecutor& main_;
};

}  // namespace tellwick
