#pragma once

#include <optional>
#include <string>
#include <vector>

#include "injector/InjectionStrategyKind.h"

namespace tellwick {

// A per-application order of techniques that replaces the built-in tables when it answers.
class StrategyOverrides {
  public:
    virtual ~StrategyOverrides() = default;
    virtual std::optional<std::vector<InjectionStrategyKind>> order(
        const std::optional<std::string>& bundleID) = 0;
};

class NoStrategyOverrides final : public StrategyOverrides {
  public:
    std::optional<std::vector<InjectionStrategyKind>> order(const std::optional<std::string>&) override {
        return std::nullopt;
    }
};

}  // namespace tellwick
