#pragma once

#include <optional>
#include <string>

#include "injector/InjectionStrategyKind.h"

namespace tellwick {

// Which technique ended a request (landed, or posted into an unreadable field).
struct InjectionReport {
    std::optional<std::string> bundleID;
    InjectionStrategyKind strategy;
    bool operator==(const InjectionReport&) const = default;
};

}  // namespace tellwick
