#pragma once

#include "foundation/TWXError.h"

#include <optional>
#include <string>

namespace tellwick {

// Writes text into the focused element through the accessibility interface. Blocking.
class AXValueWriting {
public:
    virtual ~AXValueWriting() = default;
    // Nothing when the text was written.
    virtual std::optional<TWXError> insert(const std::string& text) = 0;
};

}  // namespace tellwick
