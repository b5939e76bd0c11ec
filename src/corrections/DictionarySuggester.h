#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corrections/CorrectionDiff.h"
#include "store/DictionaryEntry.h"

namespace tellwick {

// A proposed dictionary term: what was heard and how the user wrote it.
struct SuggestedTerm {
    std::string phrase;
    std::string canonical;

    bool operator==(const SuggestedTerm&) const = default;
};

// Turns a correction that replaces one short phrase by another into a dictionary suggestion;
// anything that is not clearly one replacement gives none.
namespace DictionarySuggester {

inline constexpr std::size_t maxPhraseLength = 30;

// Whitespace and newlines (the tab included) and the 30 punctuation marks trimmed from each side.
bool isTrimCharacter(char32_t codePoint);

std::optional<SuggestedTerm> suggest(std::string_view original, std::string_view corrected,
                                     const std::vector<DictionaryEntry>& existing);
// The same from a diff already computed for the correction.
std::optional<SuggestedTerm> suggest(const CorrectionDiff& diff,
                                     const std::vector<DictionaryEntry>& existing);

}  // namespace DictionarySuggester
}  // namespace tellwick
