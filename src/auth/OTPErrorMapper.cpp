/*
 * Turns a refused code request or code check into a TWXError with the sentence for the user and a
 * detail line for the log.
 */
#include "auth/OTPErrorMapper.h"

#include <fmt/format.h>

namespace tellwick {

TWXError OTPErrorMapper::map(int status, const std::optional<std::string>& message,
                             std::string_view operation) {
    // Only "verify" selects the code-check wording; any other operation gets the request wording.
    const bool verify = operation == "verify";
    std::string detail =
        fmt::format("auth {} HTTP {}: {}", operation, status, message ? *message : "no server message");
    // Only 429 has its own code and sentence; every other status becomes signInFailed.
    if (status == 429) {
        return TWXError(TWXError::Code::otpRateLimited,
                        verify ? "Too many attempts. Wait a minute, then try again."
                               : "Too many code requests. Wait a minute before requesting another.",
                        std::move(detail));
    }
    return TWXError(TWXError::Code::signInFailed,
                    verify ? "That code is incorrect or expired. Request a new one."
                           : "Couldn't send the code. Please try again.",
                    std::move(detail));
}

}  // namespace tellwick
