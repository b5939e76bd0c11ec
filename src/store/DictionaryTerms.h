#pragma once

#include <string>
#include <vector>

#include "store/DictionaryEntry.h"

namespace tellwick::DictionaryTerms {

// The terms sent with every recognition start and cleanup request: canonical forms, heaviest
// first (then by phrase), trimmed, without blanks or repeats.
std::vector<std::string> biasTerms(const std::vector<DictionaryEntry>& entries);

}  // namespace tellwick::DictionaryTerms
