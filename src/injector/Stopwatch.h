#pragma once

#include <chrono>

#include "foundation/Clock.h"

namespace tellwick {

// Time passed since it was made, on an injected clock: a wait's bound holds however long the
// work between its sleeps took (a field read can take hundreds of milliseconds).
class Stopwatch {
  public:
    explicit Stopwatch(const UptimeClock& clock) : clock_(clock), start_(clock()) {}

    std::chrono::milliseconds elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::duration<double>(clock_() - start_));
    }

  private:
    const UptimeClock& clock_;
    double start_;
};

}  // namespace tellwick
