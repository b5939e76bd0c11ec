#pragma once

#include <optional>

#include "injector/AXValueReading.h"
#include "injector/FocusedField.h"

namespace tellwick {

// A reader that can also tell where an insertion will go, so a landing can be checked against
// the exact text expected rather than mere growth.
class AXFieldReading : public AXValueReading {
  public:
    // The focused text field with its caret and selection; nothing when `focusedValue` would be.
    virtual std::optional<FocusedField> focusedField() = 0;
};

}  // namespace tellwick
