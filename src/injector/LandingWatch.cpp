#include "injector/LandingWatch.h"

#include <chrono>

#include "injector/FocusedField.h"
#include "text/Unicode.h"

namespace tellwick {

namespace {
std::chrono::milliseconds toMs(std::uint64_t ns) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(ns));
}
}  // namespace

std::optional<std::optional<std::string>> LandingWatch::afterValue(const std::optional<std::string>& before,
                                                                   std::stop_token stop, bool screen) {
    const auto read = [&]() -> std::optional<std::string> {
        auto value = reader_.focusedValue();
        if (screen && value) return withoutTrailingBlank(*value);
        return value;
    };
    if (!sleeper_.sleepFor(toMs(timing_.settleDelayNs), stop)) return std::nullopt;
    std::optional<std::string> current = read();
    if (!before) return current;  // unreadable before: nothing to compare against
    std::uint64_t waited = 0;
    while (current && timing_.pollIntervalNs > 0 && waited < timing_.stableTimeoutNs) {
        const bool unchanged = unicode::canonicallyEqual(*current, *before);
        if (!sleeper_.sleepFor(toMs(timing_.pollIntervalNs), stop)) return std::nullopt;
        waited += timing_.pollIntervalNs;
        auto next = read();
        const bool stable = next && unicode::canonicallyEqual(*next, *current);
        current = std::move(next);
        if (stable && !unchanged) break;
    }
    return current;
}

}  // namespace tellwick
