#pragma once

#include <chrono>
#include <optional>

namespace tellwick {

// The desktop's switch for its accessibility interface: the property IsEnabled of org.a11y.Status
// on the session bus's org.a11y.Bus. Each call opens its own connection to the session bus (never
// starting a bus) and waits at most `budget` for an answer.

// Nothing when the bus or the accessibility bus launcher does not answer.
std::optional<bool> readAccessibilityEnabled(std::chrono::milliseconds budget);
// Sets it to true; false when that could not be done.
bool turnOnAccessibility(std::chrono::milliseconds budget);

}  // namespace tellwick
