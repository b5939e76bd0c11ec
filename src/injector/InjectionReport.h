#pragma once

#include "injector/InjectionStrategyKind.h"

#include <optional>
#include <string>

namespace tellwick {

// Which technique ended a request (landed, or posted into an unreadable field).
struct InjectionReport {
    std::optional<std::string> bundleID;
    InjectionStrategyKind strategy;
    bool operator==(const InjectionReport&) const = default;
};

}  // namespace tellwick
