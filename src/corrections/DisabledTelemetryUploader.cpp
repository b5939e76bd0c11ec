/*
 * Answers every upload request by logging an error and returning a telemetryDisabled error value;
 * nothing is sent.
 */
#include "corrections/DisabledTelemetryUploader.h"

#include "foundation/Log.h"

namespace tellwick {

std::optional<TWXError> DisabledTelemetryUploader::upload() {
    Log::store().error("telemetry upload requested but disabled — no network performed");
    return TWXError(TWXError::Code::telemetryDisabled, "Correction sync is off.",
                    "DisabledTelemetryUploader: no-op; consent path not wired (WP-8 is local-only)");
}

}  // namespace tellwick
