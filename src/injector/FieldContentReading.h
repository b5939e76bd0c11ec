#pragma once

#include <optional>

#include "injector/FocusedField.h"

namespace tellwick {

// Looks at what the focused field shows, also where its own value gives nothing because the text
// lies in child objects (a rich editor's paragraphs and links): the one sign that a paste is over.
// Blocking, like `AXValueReading`.
class FieldContentReading {
  public:
    virtual ~FieldContentReading() = default;
    // Nothing when there is no focused field or it holds too many objects to read.
    virtual std::optional<FieldContent> focusedContent() = 0;
};

}  // namespace tellwick
