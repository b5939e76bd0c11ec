#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tellwick::UnicodeText {

// User-perceived characters (extended grapheme clusters) of UTF-8 text.
std::size_t graphemeCount(std::string_view utf8);

// Without white space and line breaks at both ends: general category Z, U+0009, U+000A to
// U+000D and U+0085.
std::string trimmed(std::string_view utf8);

// The bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string decodedReplacingInvalid(std::string_view bytes);

}  // namespace tellwick::UnicodeText
