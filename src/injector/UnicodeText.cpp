/*
 * Measures and compares UTF-8 text with ICU. Graphemes are counted with a root-locale character
 * break iterator, and canonical equality is tested by normalising both sides to NFC. Offset
 * conversions walk code points with U8_NEXT, reading each ill-formed sequence as one U+FFFD.
 */
#include "injector/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace tellwick::UnicodeText {

namespace {

icu::UnicodeString toUnicode(std::string_view utf8) {
    // ICU works in UTF-16, so every break or normalisation step begins with this conversion.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

// Calls `each(codePoint)` for every code point; returns how many there were.
template <typename F>
std::size_t forEachCodePoint(std::string_view utf8, F&& each) {
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    int32_t i = 0;
    std::size_t count = 0;
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) c = 0xFFFD;
        if (!each(c, static_cast<std::size_t>(start))) break;
        ++count;
    }
    return count;
}

}  // namespace

std::size_t graphemeCount(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    // If the iterator cannot be made, the code-point count is returned instead, so a number always
    // comes back.
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const auto text = toUnicode(utf8);
    if (U_FAILURE(status) || !it) return static_cast<std::size_t>(text.countChar32());
    it->setText(text);
    std::size_t count = 0;
    for (auto pos = it->next(); pos != icu::BreakIterator::DONE; pos = it->next()) ++count;
    return count;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    // Byte-equal strings skip normalisation.
    if (a == b) return true;
    UErrorCode status = U_ZERO_ERROR;
    const auto* nfc = icu::Normalizer2::getNFCInstance(status);
    // Without an NFC instance, only byte-identical strings count as equal.
    if (U_FAILURE(status)) return false;
    const auto na = nfc->normalize(toUnicode(a), status);
    const auto nb = nfc->normalize(toUnicode(b), status);
    return U_SUCCESS(status) && na == nb;
}

std::size_t codePointCount(std::string_view utf8) {
    return forEachCodePoint(utf8, [](UChar32, std::size_t) { return true; });
}

std::optional<std::size_t> byteOffsetOfCodePoint(std::string_view utf8, std::size_t offset) {
    std::optional<std::size_t> found;
    std::size_t index = 0;
    forEachCodePoint(utf8, [&](UChar32, std::size_t byte) {
        // For "aé": offset 1 gives byte 1, offset 2 gives the end (3), and offset 3 gives nothing.
        if (index++ == offset) {
            found = byte;
            return false;
        }
        return true;
    });
    if (!found && index == offset) found = utf8.size();
    return found;
}

std::size_t utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    forEachCodePoint(utf8, [&](UChar32 c, std::size_t) {
        // A code point beyond U+FFFF needs a surrogate pair.
        units += c > 0xFFFF ? 2 : 1;
        return true;
    });
    return units;
}

std::optional<std::size_t> codePointOffsetOfUtf16(std::string_view utf8, std::size_t utf16Offset) {
    std::size_t units = 0;
    std::size_t index = 0;
    std::optional<std::size_t> found;
    forEachCodePoint(utf8, [&](UChar32 c, std::size_t) {
        const std::size_t width = c > 0xFFFF ? 2 : 1;
        // For "a😀b", UTF-16 offset 2 lies inside the pair and rounds down to 1; offset 4 is the
        // end (3); offset 5 gives nothing.
        if (utf16Offset < units + width) {
            found = index;
            return false;
        }
        units += width;
        ++index;
        return true;
    });
    if (!found && units == utf16Offset) found = index;
    return found;
}

std::size_t utf16OffsetOfCodePoint(std::string_view utf8, std::size_t codePointOffset) {
    std::size_t units = 0;
    std::size_t index = 0;
    forEachCodePoint(utf8, [&](UChar32 c, std::size_t) {
        // Offsets past the end clamp to the total UTF-16 length.
        if (index++ >= codePointOffset) return false;
        units += c > 0xFFFF ? 2 : 1;
        return true;
    });
    return units;
}

std::u32string codePoints(std::string_view utf8) {
    std::u32string out;
    forEachCodePoint(utf8, [&](UChar32 c, std::size_t) {
        // The walk has already turned each ill-formed sequence into a single U+FFFD.
        out.push_back(static_cast<char32_t>(c));
        return true;
    });
    return out;
}

}  // namespace tellwick::UnicodeText
