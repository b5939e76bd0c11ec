/*
 * Each read queries the system afresh, with no caching between reads. The microphone verdict and
 * its gap both come from a single default-source reading. Input Monitoring reads false on Wayland
 * without querying X. Accessibility checks for XTest before asking the bus.
 */
#include "permissions/linux/LinuxPermissionProbe.h"

#include "foundation/DefaultSource.h"
#include "permissions/linux/PulseDefaultSource.h"
#include "permissions/linux/SessionBusA11yStatus.h"
#include "permissions/linux/X11InputExtensions.h"

namespace tellwick {

LinuxPermissionProbe::LinuxPermissionProbe(std::chrono::milliseconds budget, EnvironmentLookup environment)
    : budget_(budget), environment_(std::move(environment)) {}

bool LinuxPermissionProbe::microphone() {
    // Drops the gap and keeps only the verdict.
    return readMicrophone().granted;
}

PermissionProbe::MicrophoneReading LinuxPermissionProbe::readMicrophone() {
    const auto source = readDefaultSource(budget_);
    return {microphoneUsable(source), microphoneGap(source)};
}

bool LinuxPermissionProbe::inputMonitoring() {
    if (isWaylandSession(environment_)) return false;
    const auto x11 = readX11InputExtensions();
    return x11.xinput && xinputServesHotkey(x11.xinput->major, x11.xinput->minor);
}

bool LinuxPermissionProbe::accessibility() {
    if (!readX11InputExtensions().xtest) return false;
    // No answer within the budget reads as not granted.
    return readAccessibilityEnabled(budget_).value_or(false);
}

}  // namespace tellwick
