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

// What one look at the focused field finds while an insertion is awaited.
struct FieldContent {
    // The text of the field and of every object inside it: it tells whether the field changed,
    // also where the field's own value gives nothing.
    std::string shown;
    // The field's own value as `AXValueReading::focusedValue` reads it; nothing where its text
    // lies in child objects (a rich editor's paragraphs).
    std::optional<std::string> value;
    bool operator==(const FieldContent&) const = default;
};

// The field's value once a text has landed where a keystroke or a paste puts it.
struct ExpectedValue {
    std::string value;
    // How many of its bytes follow the inserted text.
    std::size_t afterText = 0;
    // A screen scrolls its top rows away as text comes in below: there the landing shows as the
    // end of `value`, from somewhere inside the inserted text on, rather than as all of it.
    bool screen = false;
    bool operator==(const ExpectedValue&) const = default;

    // Whether a field that reads `after` holds the text.
    bool heldBy(std::string_view after) const;
};

// The field's value after `text` was inserted where a keystroke or a paste puts it: over the
// selection, else at the caret. Nothing when neither is known or they lie outside the value. A
// screen's value is taken without the blank rows at its end.
std::optional<ExpectedValue> expectedValueAfterInsert(const FocusedField& before, const std::string& text);

// A screen's text without the blank rows and spaces after its last character.
std::string withoutTrailingBlank(std::string_view screen);

}  // namespace tellwick
