#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tellwick {

// The one error value that crosses component boundaries: a code for program logic, a sentence
// for the user and a detail for the log. Thrown by value and caught as `const TWXError&`.
struct TWXError {
    // The order is part of the type: stored and compared by index elsewhere.
    enum class Code {
        microphonePermissionDenied,
        inputMonitoringDenied,
        accessibilityDenied,
        networkUnreachable,
        asrTimeout,
        asrConcurrencyLimit,
        cleanupTimeout,
        cleanupFailed,
        injectionFailed,
        unexpected,
        quotaExceeded,
        storeUnavailable,
        telemetryDisabled,
        accessibilitySetValueRefused,
        notAuthenticated,
        sessionExpired,
        signInFailed,
        otpRateLimited,
    };

    TWXError(Code code, std::string userMessage, std::string debugDetail)
        : code(code), userMessage(std::move(userMessage)), debugDetail(std::move(debugDetail)) {}

    Code code;
    std::string userMessage;
    std::string debugDetail;

    bool operator==(const TWXError&) const = default;

    // The case name, e.g. "sessionExpired".
    static std::string_view rawValue(Code code);
    // Exact, case-sensitive match of a case name; nothing for any other text.
    static std::optional<Code> codeFromRawValue(std::string_view raw);

    static constexpr int codeCount = 18;
};

}  // namespace tellwick
