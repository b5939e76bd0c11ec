#pragma once

#include <optional>
#include <string>

#include "foundation/TWXError.h"

namespace tellwick {

// Writes text into the focused element through the accessibility interface. Blocking.
class AXValueWriting {
  public:
    virtual ~AXValueWriting() = default;
    // Nothing when the text was written.
    virtual std::optional<TWXError> insert(const std::string& text) = 0;
};

}  // namespace tellwick
