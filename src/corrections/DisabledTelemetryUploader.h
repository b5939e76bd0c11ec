#pragma once

#include "corrections/TelemetryUploader.h"

namespace tellwick {

class DisabledTelemetryUploader final : public TelemetryUploader {
  public:
    // Touches no network; logs and answers telemetryDisabled.
    std::optional<TWXError> upload() override;
};

}  // namespace tellwick
