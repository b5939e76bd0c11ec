#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "injector/InjectionReport.h"
#include "injector/InjectionStrategyKind.h"

namespace tellwick {

// The strategy the injection chain reported for the current insertion. Written on the chain's
// thread by the report callback, read on the main thread after the insertion returned.
class InjectionStrategyBox {
  public:
    void set(std::optional<InjectionStrategyKind> strategy) {
        std::lock_guard lock(mutex_);
        strategy_ = strategy;
    }
    std::optional<InjectionStrategyKind> get() const {
        std::lock_guard lock(mutex_);
        return strategy_;
    }

  private:
    mutable std::mutex mutex_;
    std::optional<InjectionStrategyKind> strategy_;
};

// The chain's report callback: holds only the box, never the core.
void recordInjectionReport(InjectionStrategyBox& box, const InjectionReport& report);

}  // namespace tellwick
