#pragma once

#include <optional>

#include "foundation/TWXError.h"

namespace tellwick {

// Upload of captured corrections. Nothing uploads today: the only implementation refuses.
class TelemetryUploader {
  public:
    virtual ~TelemetryUploader() = default;
    // Nothing on success, the error otherwise.
    virtual std::optional<TWXError> upload() = 0;
};

}  // namespace tellwick
