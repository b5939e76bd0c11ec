#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Positions in UTF-8 text in the units toolkits count offsets in: code points (GTK) and UTF-16
// units (Qt). Invalid UTF-8 is read as U+FFFD.
namespace tellwick::TextOffsets {

std::size_t codePointCount(std::string_view utf8);
// Byte position of the code point at `offset`; nothing past the end.
std::optional<std::size_t> byteOffsetOfCodePoint(std::string_view utf8, std::size_t offset);
std::size_t utf16Length(std::string_view utf8);
// Code-point offset of a UTF-16 offset (an offset inside a surrogate pair rounds down); nothing
// past the end.
std::optional<std::size_t> codePointOffsetOfUtf16(std::string_view utf8, std::size_t utf16Offset);
std::size_t utf16OffsetOfCodePoint(std::string_view utf8, std::size_t codePointOffset);

}  // namespace tellwick::TextOffsets
