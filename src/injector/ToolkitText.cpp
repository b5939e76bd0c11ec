/*
 * Adapts accessible text read from a toolkit to code-point terms. countingOf picks the counting
 * rules from the toolkit's name, and fieldOf strips Gecko's fillers and turns the caret and
 * selection into code-point offsets into the visible text. toolkitOffset and insertLength go the
 * other way, for writing back.
 */
#include "injector/ToolkitText.h"

#include <algorithm>
#include <cctype>

#include "injector/TextOffsets.h"
#include "text/Unicode.h"

namespace tellwick::ToolkitText {

Counting countingOf(std::string_view toolkitName) {
    std::string name(toolkitName);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Only "qt" and "gecko" (in any case) are recognised; any other name, including an empty one,
    // gets code points and no fillers.
    if (name == "qt") return {.utf16 = true};
    if (name == "gecko") return {.utf16 = true, .astralFillers = true};
    return {};
}

std::string visibleText(std::string_view raw, Counting counting) {
    if (!counting.astralFillers) return std::string(raw);
    std::u32string kept;
    for (const char32_t c : unicode::codePoints(raw)) {
        // A U+FEFF is dropped only right after an astral code point; one at the start or after a
        // BMP character is the user's text and stays.
        if (c == U'\uFEFF' && !kept.empty() && kept.back() > 0xFFFF) continue;
        kept.push_back(c);
    }
    return unicode::toUtf8(kept);
}

std::optional<FocusedField> fieldOf(std::string_view raw, Counting counting, std::optional<int> caret,
                                    std::optional<std::pair<int, int>> selection, bool screen) {
    // The check runs on the raw bytes, in U+FFFC's UTF-8 encoding.
    if (raw.find("\xEF\xBF\xBC") != std::string_view::npos) return std::nullopt;  // U+FFFC
    FocusedField field{visibleText(raw, counting), std::nullopt, std::nullopt, screen};
    const auto toCodePoints = [&](int offset) -> std::optional<std::size_t> {
        if (offset < 0) return std::nullopt;
        const auto o = static_cast<std::size_t>(offset);
        if (counting.utf16) return TextOffsets::codePointOffsetOfUtf16(field.value, o);
        // A code-point offset past the end becomes nothing rather than being clamped.
        if (o > TextOffsets::codePointCount(field.value)) return std::nullopt;
        return o;
    };
    if (caret) field.caret = toCodePoints(*caret);
    if (selection) {
        const auto start = toCodePoints(selection->first);
        const auto end = toCodePoints(selection->second);
        // An empty or reversed selection, or one with an unusable end, is dropped, while the caret
        // is still kept.
        if (start && end && *start < *end) field.selection = FocusedField::Range{*start, *end};
    }
    return field;
}

std::size_t toolkitOffset(std::string_view visible, std::size_t codePoints, Counting counting) {
    return counting.utf16 ? TextOffsets::utf16OffsetOfCodePoint(visible, codePoints) : codePoints;
}

std::size_t insertLength(std::string_view text, Counting counting) {
    return counting.utf16 ? TextOffsets::utf16Length(text) : text.size();
}

}  // namespace tellwick::ToolkitText
