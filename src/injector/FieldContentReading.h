#pragma once

#include <chrono>
#include <optional>

#include "injector/FocusedField.h"

namespace tellwick {

// Looks at what the focused field shows, also where its own value gives nothing because the text
// lies in child objects (a rich editor's paragraphs and links): the one sign that a paste is over.
// Blocking, like `AXValueReading`.
class FieldContentReading {
  public:
    virtual ~FieldContentReading() = default;
    // Nothing when there is no focused field, it holds too many objects to read, or the look
    // would take longer than `within` (a busy or hung application).
    virtual std::optional<FieldContent> focusedContent(std::chrono::milliseconds within) = 0;
};

}  // namespace tellwick
