#pragma once

#include <unicode/regex.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/DictionaryEntry.h"

namespace tellwick {

// Rewrites cleaned text so that each dictionary phrase found as a whole word, in any letter
// case, takes the entry's canonical form. Built once per dictionary load: the pattern of a large
// dictionary costs far more to compile than one text costs to scan. Immutable, so one snapper
// may serve several threads.
//
// The result is that of one case-insensitive alternation of all phrases, longest first, scanned
// from the start: at each position the first phrase (in that order) that matches there is taken,
// and scanning goes on after it. Trying every phrase at every position is slow for a large
// dictionary, so each phrase is its own pattern and a trie of the phrases' case foldings picks,
// at each position, the few phrases whose folding begins the folded text there. A
// case-insensitive match implies that, so no phrase that could match is passed over.
class DictionarySnapper {
  public:
    explicit DictionarySnapper(const std::vector<DictionaryEntry>& entries);

    std::string snap(std::string_view text) const;
    // One-off form for callers that keep no snapper.
    static std::string snap(std::string_view text, const std::vector<DictionaryEntry>& entries);

  private:
    std::uint32_t child(std::uint32_t node, char32_t cp) const;

    std::vector<std::unique_ptr<icu::RegexPattern>> patterns_;  // in phrase order; empty: nothing to do
    // Trie over the phrases' case foldings: edges by (node, code point); for each node, the
    // phrases whose whole folding ends there.
    std::unordered_map<std::uint64_t, std::uint32_t> edges_;
    std::vector<std::vector<std::uint32_t>> phrasesEndingAt_;
    std::unordered_map<std::string, std::string> canonicalByKey_;
};

}  // namespace tellwick
