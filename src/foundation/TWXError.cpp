/*
 * Maps each error code to its case name through a table indexed by the enum's value, so the table
 * must list the names in the enum's order.
 */
#include "foundation/TWXError.h"

#include <array>

namespace tellwick {
namespace {

constexpr std::array<std::string_view, TWXError::codeCount> kRawValues = {
    "microphonePermissionDenied",
    "inputMonitoringDenied",
    "accessibilityDenied",
    "networkUnreachable",
    "asrTimeout",
    "asrConcurrencyLimit",
    "cleanupTimeout",
    "cleanupFailed",
    "injectionFailed",
    "unexpected",
    "quotaExceeded",
    "storeUnavailable",
    "telemetryDisabled",
    "accessibilitySetValueRefused",
    "notAuthenticated",
    "sessionExpired",
    "signInFailed",
    "otpRateLimited",
};

}  // namespace

std::string_view TWXError::rawValue(Code code) {
    // at() throws std::out_of_range for a value outside the table rather than reading past it.
    return kRawValues.at(static_cast<std::size_t>(code));
}

std::optional<TWXError::Code> TWXError::codeFromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < kRawValues.size(); ++i) {
        if (kRawValues[i] == raw) return static_cast<Code>(i);
    }
    return std::nullopt;
}

}  // namespace tellwick
