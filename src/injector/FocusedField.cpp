/*
 * Works out what the focused field should read once a text is inserted over its selection or at
 * its caret, and checks a later reading against that. For a terminal screen the expected value
 * drops its trailing blanks, and a reading only has to match its end, because rows scrolled off
 * the top shorten what the screen shows.
 */
#include "injector/FocusedField.h"

#include "injector/TextOffsets.h"
#include "text/Unicode.h"

namespace tellwick {

bool ExpectedValue::heldBy(std::string_view after) const {
    // For a screen, the reading must be a suffix of the expected value and longer than the part
    // after the text, so it reaches into the inserted text. For example, with whole "ls\nhi" and
    // afterText 0, a reading of "hi" holds it, but an empty reading does not.
    if (!screen) return unicode::canonicallyEqual(after, value);
    // Compared in one normal form, so that the ends line up byte for byte.
    const auto whole = unicode::nfc(value);
    const auto seen = unicode::nfc(after);
    const auto tail = unicode::nfc(std::string_view(value).substr(value.size() - afterText));
    return seen.size() > tail.size() && whole.ends_with(seen);
}

std::optional<ExpectedValue> expectedValueAfterInsert(const FocusedField& before, const std::string& text) {
    std::size_t from = 0;
    std::size_t to = 0;
    // A selection of zero length counts as none, so the caret decides.
    if (before.selection && before.selection->start < before.selection->end) {
        from = before.selection->start;
        to = before.selection->end;
    } else if (before.caret) {
        from = to = *before.caret;
    } else {
        return std::nullopt;
    }
    const auto fromByte = TextOffsets::byteOffsetOfCodePoint(before.value, from);
    const auto toByte = TextOffsets::byteOffsetOfCodePoint(before.value, to);
    if (!fromByte || !toByte) return std::nullopt;
    // At first afterText counts the bytes that followed the selection or caret in the original
    // value.
    ExpectedValue expected{before.value.substr(0, *fromByte) + text + before.value.substr(*toByte),
                           before.value.size() - *toByte, before.screen};
    // Trimming may cut into the tail or into the text itself, so afterText is worked out again
    // from the trimmed length and floored at zero. For example, "ab  " with "X" at 2 gives "abX
    // ", trimmed to "abX", with textEnd 3 and afterText 0.
    if (before.screen) {
        expected.value = withoutTrailingBlank(expected.value);
        const auto textEnd = *fromByte + text.size();
        expected.afterText = expected.value.size() > textEnd ? expected.value.size() - textEnd : 0;
    }
    return expected;
}

std::string withoutTrailingBlank(std::string_view screen) {
    // An all-blank screen gives npos here and so an empty string.
    const auto end = screen.find_last_not_of(" \t\r\n");
    return std::string(end == std::string_view::npos ? std::string_view{} : screen.substr(0, end + 1));
}

}  // namespace tellwick
