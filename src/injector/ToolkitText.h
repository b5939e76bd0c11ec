#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "injector/FocusedField.h"

// Accessible text as each toolkit hands it out, turned into what the rest of the system counts in:
// the text the user sees and offsets in code points.
namespace tellwick::ToolkitText {

struct Counting {
    // Offsets count UTF-16 units (Qt, Gecko) rather than code points (GTK, and by default).
    bool utf16 = false;
    // Gecko's text holds a U+FEFF after each character beyond the Basic Multilingual Plane, where
    // the second half of its surrogate pair would stand, so that text and offsets line up.
    bool astralFillers = false;
    bool operator==(const Counting&) const = default;
};

// By the toolkit name the application gives (any case).
Counting countingOf(std::string_view toolkitName);

// The toolkit's text without the fillers it adds.
std::string visibleText(std::string_view raw, Counting counting);

// The field one read gave: `raw` text, the caret and the first selection in the toolkit's units.
// Nothing when the text holds embedded objects (U+FFFC): their own text lies in children, so a
// change there would not show and the field cannot be told apart from one that did not change.
std::optional<FocusedField> fieldOf(std::string_view raw, Counting counting, std::optional<int> caret,
                                    std::optional<std::pair<int, int>> selection, bool screen);

// A code-point offset into `visible` as the toolkit counts it.
std::size_t toolkitOffset(std::string_view visible, std::size_t codePoints, Counting counting);
// The length of `text` as an insertion takes it: UTF-16 units, else UTF-8 bytes.
std::size_t insertLength(std::string_view text, Counting counting);

}  // namespace tellwick::ToolkitText
