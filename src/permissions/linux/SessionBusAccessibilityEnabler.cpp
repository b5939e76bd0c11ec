/*
 * Turns the accessibility switch on, then reads it back to confirm, with each step given its own
 * full budget.
 */
#include "permissions/linux/SessionBusAccessibilityEnabler.h"

#include "foundation/Log.h"
#include "permissions/linux/SessionBusA11yStatus.h"

namespace tellwick {

SessionBusAccessibilityEnabler::SessionBusAccessibilityEnabler(std::chrono::milliseconds budget)
    : budget_(budget) {}

bool SessionBusAccessibilityEnabler::enable() {
    // A read that gets no answer counts as off, so success is reported and logged only when the
    // switch reads back on.
    if (!turnOnAccessibility(budget_)) return false;
    const bool on = readAccessibilityEnabled(budget_).value_or(false);
    if (on) Log::app().info("Accessibility interface turned on");
    return on;
}

}  // namespace tellwick
