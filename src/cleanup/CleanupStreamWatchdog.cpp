/*
 * Builds the timeout error for a stalled cleanup stream, with a detail naming which of the two
 * deadlines expired.
 */
#include "cleanup/CleanupStreamWatchdog.h"

#include <string>

namespace tellwick {

TWXError CleanupStreamWatchdog::timeoutError(bool hadFirstToken) const {
    // With the defaults and no token yet, the detail reads "client watchdog: no first token within
    // 8000 ms".
    std::string detail =
        hadFirstToken
            ? "client watchdog: inter-token stall after " + std::to_string(interTokenDeadlineMs) + " ms"
            : "client watchdog: no first token within " + std::to_string(firstTokenDeadlineMs) + " ms";
    return TWXError(TWXError::Code::cleanupTimeout, "Cleanup took too long. Please try again.",
                    std::move(detail));
}

}  // namespace tellwick
