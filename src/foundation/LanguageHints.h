#pragma once

#include <string>
#include <string_view>
#include <vector>

// The recognition language hints the user edits as one line of text.
namespace tellwick::LanguageHints {

// "zh", "en": used whenever no hints are stored.
const std::vector<std::string>& defaults();

// Splits UTF-8 text at commas and Unicode white space, lower-cases each piece without regard to
// locale and keeps the first of pieces that are canonically equivalent, in order. May be empty.
std::vector<std::string> parse(std::string_view text);

// The hints joined with ", ".
std::string format(const std::vector<std::string>& hints);

}  // namespace tellwick::LanguageHints
