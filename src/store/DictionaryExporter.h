#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/DictionaryEntry.h"

// The dictionary exchange text: one term a line, phrase and canonical form separated by a tab,
// "#" comment lines and blank lines ignored.
namespace tellwick::DictionaryExporter {

std::string exportText(const std::vector<DictionaryEntry>& entries);

// (phrase, canonical) pairs in line order, duplicates kept. A phrase whose first visible
// character is "#" reads back as a comment and is dropped: the format has no escape for it.
std::vector<std::pair<std::string, std::string>> parse(std::string_view text);

}  // namespace tellwick::DictionaryExporter
