/*
 * Turns dictionary entries into recognition bias terms. Entries are ranked heaviest first, ties
 * broken by NFC-normalised phrase, and each entry's trimmed canonical form is kept once, in that
 * rank.
 */
#include "store/DictionaryTerms.h"

#include <algorithm>
#include <unordered_set>

#include "text/Unicode.h"

namespace tellwick::DictionaryTerms {

std::vector<std::string> biasTerms(const std::vector<DictionaryEntry>& entries) {
    struct Keyed {
        const DictionaryEntry* entry;
        std::string phraseKey;
    };
    std::vector<Keyed> sorted;
    sorted.reserve(entries.size());
    for (const auto& entry : entries) sorted.push_back({&entry, unicode::nfc(entry.phrase)});
    // Phrases compare by code point after normalisation; UTF-8 byte order is code-point order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Keyed& a, const Keyed& b) {
        if (a.entry->weight != b.entry->weight) return a.entry->weight > b.entry->weight;
        return a.phraseKey < b.phraseKey;
    });

    std::vector<std::string> terms;
    std::unordered_set<std::string> taken;
    for (const auto& keyed : sorted) {
        std::string term =
            unicode::trimmed(keyed.entry->canonical, unicode::CharClass::whitespaceAndNewlines);
        // Repeats are judged on the NFC form, but the kept term keeps its own spelling: a composed
        // and a decomposed "é" give one term, spelled as the higher-ranked entry has it.
        if (term.empty() || !taken.insert(unicode::nfc(term)).second) continue;
        terms.push_back(std::move(term));
    }
    return terms;
}

}  // namespace tellwick::DictionaryTerms
