/*
 * Proposes a dictionary term from a merged token diff. suggest cuts off the leading and trailing
 * equal spans and builds the heard text from the removed and blank spans, the said text from the
 * inserted and blank spans. It trims both and proposes heard to said only when every check passes.
 * Empty or equal sides, more than maxPhraseLength graphemes, no letter, a tab or line break, or a
 * heard phrase already in the dictionary (ignoring case) give nothing.
 */
#include "corrections/DictionarySuggester.h"

#include <algorithm>
#include <array>

#include "text/Unicode.h"

namespace tellwick::DictionarySuggester {
namespace {

using unicode::CharClass;
using Op = CorrectionDiff::Op;

constexpr std::array<char32_t, 30> punctuation = {
    U'.',      U',',      U';',      U':',      U'!',      U'?',      U'\u2026', U'"',
    U'\'',     U'\u201C', U'\u201D', U'\u2018', U'\u2019', U'(',      U')',      U'[',
    U']',      U'{',      U'}',      U'\u300C', U'\u300D', U'\u300E', U'\u300F', U'\u3002',
    U'\uFF0C', U'\u3001', U'\uFF1B', U'\uFF1A', U'\uFF01', U'\uFF1F',
};

// The exchange format splits lines at these and fields at the tab: a term holding one could
// never be exported as it is.
bool breaksTheExchangeFormat(std::string_view text) {
    const auto cps = unicode::codePoints(text);
    return std::any_of(cps.begin(), cps.end(), [](char32_t cp) {
        return cp == U'\t' || unicode::isInClass(cp, CharClass::newlines);
    });
}

bool hasLetter(std::string_view text) {
    const auto characters = unicode::graphemes(text);
    return std::any_of(characters.begin(), characters.end(),
                       [](const std::string& c) { return unicode::isLetterCharacter(c); });
}

}  // namespace

bool isTrimCharacter(char32_t cp) {
    return unicode::isInClass(cp, CharClass::whitespaceAndNewlines) ||
           std::find(punctuation.begin(), punctuation.end(), cp) != punctuation.end();
}

std::optional<SuggestedTerm> suggest(std::string_view original, std::string_view corrected,
                                     const std::vector<DictionaryEntry>& existing) {
    const auto diff = CorrectionDiff::compute(original, corrected);
    return diff ? suggest(*diff, existing) : std::nullopt;
}

std::optional<SuggestedTerm> suggest(const CorrectionDiff& diff,
                                     const std::vector<DictionaryEntry>& existing) {
    const auto& spans = diff.spans;
    auto has = [&](Op op) {
        return std::any_of(spans.begin(), spans.end(), [op](const auto& s) { return s.op == op; });
    };
    // A pure insertion or a pure deletion has no heard-and-said pair.
    if (!has(Op::remove) || !has(Op::insert)) return std::nullopt;

    // Since a removal exists, the region left between the equal ends is never empty.
    auto first = spans.begin();
    auto last = spans.end();
    while (first != last && first->op == Op::equal) ++first;
    while (last != first && std::prev(last)->op == Op::equal) --last;

    std::string heard;
    std::string said;
    bool inserted = false;
    for (auto span = first; span != last; ++span) {
        switch (span->op) {
            case Op::equal:
                // Only blanks may separate the changed words: one region, not two edits.
                if (!unicode::trimmed(span->text, CharClass::whitespaceAndNewlines).empty())
                    return std::nullopt;
                heard += span->text;
                said += span->text;
                break;
            case Op::remove:
                // Removals must all come before insertions, which the diff's delete-before-insert
                // tie-break gives for a single replacement. For example, "the cat sat" to "the dog
                // sat" merges to equal "the ", remove "cat", insert "dog", equal " sat", so heard
                // is "cat" and said is "dog".
                if (inserted) return std::nullopt;
                heard += span->text;
                break;
            case Op::insert:
                inserted = true;
                said += span->text;
                break;
        }
    }
    // Word tokens keep attached punctuation, so "bob." corrected to "Bob!" gives "bob" and "Bob"
    // after trimming. By contrast, "cat." to "cat!" trims to equal sides and gives nothing.
    heard = unicode::trimmedIf(heard, isTrimCharacter);
    said = unicode::trimmedIf(said, isTrimCharacter);
    if (heard.empty() || said.empty() || unicode::canonicallyEqual(heard, said)) return std::nullopt;
    if (unicode::graphemeCount(heard) > maxPhraseLength || unicode::graphemeCount(said) > maxPhraseLength) {
        return std::nullopt;
    }
    if (!hasLetter(heard) || !hasLetter(said)) return std::nullopt;
    if (breaksTheExchangeFormat(heard) || breaksTheExchangeFormat(said)) return std::nullopt;

    // A linear scan over the existing entries, comparing the case-insensitive keys of their
    // phrases.
    const std::string key = unicode::caseInsensitiveKey(heard);
    for (const auto& entry : existing) {
        if (unicode::caseInsensitiveKey(entry.phrase) == key) return std::nullopt;
    }
    return SuggestedTerm{std::move(heard), std::move(said)};
}

}  // namespace tellwick::DictionarySuggester
