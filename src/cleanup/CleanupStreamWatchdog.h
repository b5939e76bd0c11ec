#pragma once

#include <cstdint>

#include "foundation/TWXError.h"

namespace tellwick {

// The client-side deadlines of a cleanup stream, in milliseconds.
struct CleanupStreamWatchdog {
    std::int64_t firstTokenDeadlineMs = 8000;
    std::int64_t interTokenDeadlineMs = 20000;

    bool operator==(const CleanupStreamWatchdog&) const = default;

    // cleanupTimeout, naming the configured deadline that expired.
    TWXError timeoutError(bool hadFirstToken) const;
};

}  // namespace tellwick
