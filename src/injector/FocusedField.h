#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tellwick {

// What the focused text field held at one moment. Offsets count Unicode code points, whatever
// unit the toolkit itself uses.
struct FocusedField {
    struct Range {
        std::size_t start;
        std::size_t end;
        bool operator==(const Range&) const = default;
    };

    std::string value;
    std::optional<std::size_t> caret;
    // The selected range, when something is selected.
    std::optional<Range> selection;
    // A terminal's screen rather than a field: below its last line come blank rows that appear
    // and go as the lines above scroll.
    bool screen = false;

    bool operator==(const FocusedField&) const = default;
};

// The field's value after `text` was inserted where a keystroke or a paste puts it: over the
// selection, else at the caret. Nothing when neither is known or they lie outside the value.
std::optional<std::string> expectedValueAfterInsert(const FocusedField& before, const std::string& text);

// A screen's text without the blank rows and spaces after its last character.
std::string withoutTrailingBlank(std::string_view screen);

}  // namespace tellwick
