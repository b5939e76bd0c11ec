/*
 * Polls the focused field after input was posted until it holds the text, stops moving or runs out
 * of time. Along the way it records whether any read differed from the value before. Reads go
 * through the injected reader, waits through a cancellable sleeper, and elapsed time through a
 * Stopwatch on the injected clock, so slow reads count against the bounds.
 */
#include "injector/LandingWatch.h"

#include <algorithm>
#include <chrono>

#include "injector/FocusedField.h"
#include "injector/Stopwatch.h"
#include "text/Unicode.h"

namespace tellwick {

std::optional<LandingWatch::Watched> LandingWatch::afterValue(
    const std::optional<std::string>& before, std::stop_token stop, bool screen,
    const std::function<bool(const std::string&)>& holdsText, InputCatchUp::Check* catchUp) {
    Watched watched;
    const auto read = [&]() -> std::optional<std::string> {
        auto value = reader_.focusedValue();
        if (screen && value) value = withoutTrailingBlank(*value);
        if (value && before && !unicode::canonicallyEqual(*value, *before)) watched.changed = true;
        return value;
    };
    const auto landed = [&](const std::optional<std::string>& value) { return value && holdsText(*value); };
    const Stopwatch watching(clock_);
    if (!sleeper_.sleepFor(timing_.settleDelay, stop)) return std::nullopt;
    // moved holds when the value last changed, and the stable timeout counts from it.
    auto moved = timing_.settleDelay;
    bool caughtUp = catchUp == nullptr;
    // Asked right before a read, so that the read after the answer shows all the input.
    const auto askCaughtUp = [&] {
        if (caughtUp || !catchUp->caughtUp()) return;
        caughtUp = true;
        // Once the window reports it has caught up, the stable timeout restarts from now at the
        // earliest.
        moved = std::max(moved, watching.elapsed());
    };
    askCaughtUp();
    watched.value = read();
    if (!before || landed(watched.value)) return watched;  // unreadable before: nothing to compare
    const auto longest = timing_.settleDelay + timing_.longestWatch;
    // A failed read ends the watch only after catch-up; a zero poll interval leaves a single read.
    while ((watched.value || !caughtUp) && timing_.pollInterval > std::chrono::milliseconds::zero()) {
        const auto left =
            (caughtUp ? std::min(moved + timing_.stableTimeout, longest) : longest) - watching.elapsed();
        if (left <= std::chrono::milliseconds::zero()) break;
        if (!sleeper_.sleepFor(std::min(timing_.pollInterval, left), stop)) return std::nullopt;
        askCaughtUp();
        auto next = read();
        if (next && (!watched.value || !unicode::canonicallyEqual(*next, *watched.value)))
            moved = watching.elapsed();
        watched.value = std::move(next);
        if (landed(watched.value)) break;
    }
    return watched;
}

}  // namespace tellwick
