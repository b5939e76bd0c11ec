/*
 * Converts between byte, code-point and UTF-16 offsets in UTF-8 text by walking it with ICU's
 * U8_NEXT. Every function is built on one visitor that reports each code point with its starting
 * byte. An ill-formed sequence counts as one U+FFFD, one UTF-16 unit wide.
 */
#include "injector/TextOffsets.h"

#include <unicode/utf8.h>

namespace tellwick::TextOffsets {

namespace {

// Calls `each(codePoint)` for every code point; returns how many there were.
template <typename F>
std::size_t forEachCodePoint(std::string_view utf8, F&& each) {
    // The callback also gets the code point's first byte and may return false to stop; the point
    // it stopped on is not counted.
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    int32_t i = 0;
    std::size_t count = 0;
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // U8_NEXT consumes an ill-formed sequence and yields a negative value, which is replaced
        // here.
        if (c < 0) c = 0xFFFD;
        if (!each(c, static_cast<std::size_t>(start))) break;
        ++count;
    }
    return count;
}

}  // namespace

std::size_t codePointCount(std::string_view utf8) {
    return forEachCodePoint(utf8, [](UChar32, std::size_t) { return true; });
}

std::optional<std::size_t> byteOffsetOfCodePoint(std::string_view utf8, std::size_t offset) {
    std::optional<std::size_t> found;
    std::size_t index = 0;
    forEachCodePoint(utf8, [&](UChar32, std::size_t byte) {
        // For "aé" (bytes 61 C3 A9): offset 1 gives byte 1, offset 2 gives 3 (the end), and offset
        // 3 gives nothing.
        if (index++ == offset) {
            found = byte;
            return false;
        }
        return true;
    });
    // An offset equal to the code-point count names the end of the text.
    if (!found && index == offset) found = utf8.size();
    return found;
}

std::size_t utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    forEachCodePoint(utf8, [&](UChar32 c, std::size_t) {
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
        // For "a😀b": UTF-16 offset 2 falls inside the pair spanning units 1 to 3, so it gives 1.
        // Offset 4 ends the walk with units 4 and index 3, so it gives 3. Offset 5 gives nothing.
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
        // Offsets past the end clamp to the whole text's UTF-16 length.
        if (index++ >= codePointOffset) return false;
        units += c > 0xFFFF ? 2 : 1;
        return true;
    });
    return units;
}

}  // namespace tellwick::TextOffsets
