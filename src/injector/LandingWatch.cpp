#include "injector/LandingWatch.h"

#include <chrono>

#include "injector/FocusedField.h"
#include "text/Unicode.h"

namespace tellwick {

std::optional<LandingWatch::Watched> LandingWatch::afterValue(
    const std::optional<std::string>& before, std::stop_token stop, bool screen,
    const std::function<bool(const std::string&)>& holdsText) {
    Watched watched;
    const auto read = [&]() -> std::optional<std::string> {
        auto value = reader_.focusedValue();
        if (screen && value) value = withoutTrailingBlank(*value);
        if (value && before && !unicode::canonicallyEqual(*value, *before)) watched.changed = true;
        return value;
    };
    const auto landed = [&](const std::optional<std::string>& value) { return value && holdsText(*value); };
    if (!sleeper_.sleepFor(timing_.settleDelay, stop)) return std::nullopt;
    watched.value = read();
    if (!before || landed(watched.value)) return watched;  // unreadable before: nothing to compare
    std::chrono::milliseconds waited{0};
    while (watched.value && timing_.pollInterval > std::chrono::milliseconds::zero() &&
           waited < timing_.stableTimeout) {
        const bool unchanged = unicode::canonicallyEqual(*watched.value, *before);
        if (!sleeper_.sleepFor(timing_.pollInterval, stop)) return std::nullopt;
        waited += timing_.pollInterval;
        auto next = read();
        const bool stable = next && unicode::canonicallyEqual(*next, *watched.value);
        watched.value = std::move(next);
        if (landed(watched.value) || (stable && !unchanged)) break;
    }
    return watched;
}

}  // namespace tellwick
