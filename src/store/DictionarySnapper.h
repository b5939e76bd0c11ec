#pragma once

#include <unicode/regex.h>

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
class DictionarySnapper {
public:
    explicit DictionarySnapper(const std::vector<DictionaryEntry>& entries);

    std::string snap(std::string_view text) const;
    // One-off form for callers that keep no snapper.
    static std::string snap(std::string_view text, const std::vector<DictionaryEntry>& entries);

private:
    std::unique_ptr<icu::RegexPattern> pattern_;  // absent: nothing to replace
    std::unordered_map<std::string, std::string> canonicalByKey_;
};

}  // namespace tellwick
