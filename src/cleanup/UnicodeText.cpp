/*
 * UTF-8 helpers built on ICU. graphemeCount counts grapheme clusters with a character break
 * iterator. trimmed walks code points inward from each end. decodedReplacingInvalid replaces
 * invalid sequences and copies valid bytes unchanged.
 */
#include "cleanup/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace tellwick::UnicodeText {
namespace {

bool isWhiteSpaceOrNewline(UChar32 c) {
    // Tab through carriage return and U+0085 are listed by hand because their general category is
    // Cc, not a separator.
    if (c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85) return true;
    const auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

}  // namespace

std::size_t graphemeCount(std::string_view utf8) {
    if (utf8.empty()) return 0;
    const auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // If ICU cannot create the break iterator, code points are counted instead, which overcounts
    // combined characters.
    if (U_FAILURE(status) || !breaks) return static_cast<std::size_t>(text.countChar32());
    breaks->setText(text);
    std::size_t count = 0;
    // Counts each boundary after the start. "e" followed by a combining accent has one such
    // boundary, so it counts as one character.
    for (auto position = breaks->next(); position != icu::BreakIterator::DONE; position = breaks->next()) ++count;
    return count;
}

std::string trimmed(std::string_view utf8) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        // A negative c marks an invalid sequence. Trimming stops there, so invalid bytes are never
        // removed.
        if (c < 0 || !isWhiteSpaceOrNewline(c)) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        // U8_PREV steps back one code point without going below start, so the two scans cannot
        // cross.
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !isWhiteSpaceOrNewline(c)) break;
        end = previous;
    }
    return std::string(utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

std::string decodedReplacingInvalid(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    int32_t i = 0;
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(data, i, length, c);
        if (c < 0) {
            // Each invalid sequence found by U8_NEXT becomes the three bytes of U+FFFD; valid
            // sequences are copied as their original bytes.
            out.append("\xEF\xBF\xBD");
        } else {
            out.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
    }
    return out;
}

}  // namespace tellwick::UnicodeText
