#pragma once

#include <optional>
#include <string>

#include "foundation/TWXError.h"
#include "injector/FocusedField.h"

struct _AtspiAccessible;

// A focused field's text through AT-SPI's text interfaces, with offsets turned between code
// points and the toolkit's own units. Used on the reader's thread only, like everything of
// libatspi.
namespace tellwick::AtspiTextField {

// The text, caret and selection of one moment; nothing when the field has no readable text.
std::optional<FocusedField> read(_AtspiAccessible* field);

// Over the selection, else at the caret; `field` is null when there is no focused field. Never
// writes the text alone over a field it could not read: that would delete what the user had there.
std::optional<TWXError> insert(_AtspiAccessible* field, const std::string& text);

}  // namespace tellwick::AtspiTextField
