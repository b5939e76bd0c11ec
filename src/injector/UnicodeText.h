#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Measures and compares UTF-8 text the way a user sees it. Invalid UTF-8 is read as U+FFFD.
namespace tellwick::UnicodeText {

// User-perceived characters (extended grapheme clusters, UAX #29).
std::size_t graphemeCount(std::string_view utf8);
// Equal up to Unicode canonical equivalence.
bool canonicallyEqual(std::string_view a, std::string_view b);
std::size_t codePointCount(std::string_view utf8);
// Byte position of the code point at `offset`; nothing past the end.
std::optional<std::size_t> byteOffsetOfCodePoint(std::string_view utf8, std::size_t offset);
std::size_t utf16Length(std::string_view utf8);
// Code-point offset of a UTF-16 offset (an offset inside a surrogate pair rounds down); nothing
// past the end.
std::optional<std::size_t> codePointOffsetOfUtf16(std::string_view utf8, std::size_t utf16Offset);
std::size_t utf16OffsetOfCodePoint(std::string_view utf8, std::size_t codePointOffset);
// The code points of the text; invalid bytes become U+FFFD.
std::u32string codePoints(std::string_view utf8);

}  // namespace tellwick::UnicodeText
