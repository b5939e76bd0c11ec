#include "store/DictionarySnapper.h"

#include <unicode/brkiter.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <utility>

#include "text/Unicode.h"

namespace tellwick {
namespace {

using unicode::CharClass;

bool isAsciiPunctuation(char32_t cp) {
    return (cp >= 0x21 && cp <= 0x2F) || (cp >= 0x3A && cp <= 0x40) || (cp >= 0x5B && cp <= 0x60) ||
           (cp >= 0x7B && cp <= 0x7E);
}

// A phrase is text, never pattern syntax: every ASCII punctuation character (the only possible
// metacharacters) is matched literally.
icu::UnicodeString alternative(std::string_view phrase) {
    const std::u32string cps = unicode::codePoints(phrase);
    icu::UnicodeString escaped;
    bool ascii = true;
    for (const char32_t cp : cps) {
        if (cp >= 0x80) ascii = false;
        if (isAsciiPunctuation(cp)) escaped.append(u'\\');
        escaped.append(static_cast<UChar32>(cp));
    }
    // An ASCII phrase may not touch an ASCII letter or digit; any other phrase uses the
    // engine's word boundary, so a run of ideographs without spaces is never split.
    if (ascii)
        return icu::UnicodeString(u"(?<![A-Za-z0-9])") + escaped + icu::UnicodeString(u"(?![A-Za-z0-9])");
    return icu::UnicodeString(u"\\b") + escaped + icu::UnicodeString(u"\\b");
}

// The character's full case folding (one to three code points), appended to the output.
void appendFolding(char32_t cp, std::u32string& out) {
    if (cp < 0x80) {
        out.push_back(cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp);
        return;
    }
    UChar source[2];
    int32_t length = 0;
    U16_APPEND_UNSAFE(source, length, static_cast<UChar32>(cp));
    UChar folded[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t foldedLength = u_strFoldCase(folded, 8, source, length, U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status)) {
        out.push_back(cp);
        return;
    }
    for (int32_t i = 0; i < foldedLength;) {
        UChar32 c = 0;
        U16_NEXT(folded, i, foldedLength, c);
        out.push_back(static_cast<char32_t>(c));
    }
}

constexpr std::uint32_t noNode = UINT32_MAX;

std::uint64_t edgeKey(std::uint32_t node, char32_t cp) {
    return (std::uint64_t{node} << 21) | cp;
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

DictionarySnapper::DictionarySnapper(const std::vector<DictionaryEntry>& entries) {
    struct Phrase {
        std::string text;
        std::size_t length;
    };
    std::vector<Phrase> phrases;
    for (const auto& entry : entries) {
        std::string phrase = unicode::trimmed(entry.phrase, CharClass::whitespaceAndNewlines);
        std::string canonical = unicode::trimmed(entry.canonical, CharClass::whitespaceAndNewlines);
        if (phrase.empty() || canonical.empty() || phrase == canonical) continue;
        if (!canonicalByKey_.try_emplace(unicode::caseInsensitiveKey(phrase), std::move(canonical)).second)
            continue;
        const std::size_t length = unicode::graphemeCount(phrase);
        phrases.push_back({std::move(phrase), length});
    }
    // Longest first, so that at any position the longest phrase that fits wins.
    std::stable_sort(phrases.begin(), phrases.end(),
                     [](const Phrase& a, const Phrase& b) { return a.length > b.length; });

    phrasesEndingAt_.emplace_back();  // the root
    for (std::uint32_t index = 0; index < phrases.size(); ++index) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError{};
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            alternative(phrases[index].text), UREGEX_CASE_INSENSITIVE, parseError, status));
        // A phrase that does not compile leaves every text alone, as the one alternation would.
        if (U_FAILURE(status)) {
            patterns_.clear();
            return;
        }
        patterns_.push_back(std::move(compiled));

        std::u32string folded;
        for (const char32_t cp : unicode::codePoints(phrases[index].text)) appendFolding(cp, folded);
        std::uint32_t node = 0;
        for (const char32_t cp : folded) {
            auto [edge, added] =
                edges_.try_emplace(edgeKey(node, cp), static_cast<std::uint32_t>(phrasesEndingAt_.size()));
            if (added) phrasesEndingAt_.emplace_back();
            node = edge->second;
        }
        phrasesEndingAt_[node].push_back(index);
    }
}

std::uint32_t DictionarySnapper::child(std::uint32_t node, char32_t cp) const {
    const auto edge = edges_.find(edgeKey(node, cp));
    return edge == edges_.end() ? noNode : edge->second;
}

std::string DictionarySnapper::snap(std::string_view text) const {
    if (text.empty() || patterns_.empty()) return std::string(text);
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));

    UErrorCode status = U_ZERO_ERROR;
    std::unordered_map<std::uint32_t, std::unique_ptr<icu::RegexMatcher>> matchers;
    std::vector<std::pair<int32_t, int32_t>> matches;
    std::vector<std::uint32_t> candidates;
    std::u32string folded;
    for (int32_t at = 0; at < source.length();) {
        // Every phrase whose folding begins the folded text here, walking the trie along it.
        candidates.clear();
        std::uint32_t node = 0;  // the root
        for (int32_t pos = at; pos < source.length() && node != noNode; pos = source.moveIndex32(pos, 1)) {
            folded.clear();
            appendFolding(static_cast<char32_t>(source.char32At(pos)), folded);
            for (const char32_t cp : folded) {
                node = child(node, cp);
                if (node == noNode) break;
                const auto& ending = phrasesEndingAt_[node];
                candidates.insert(candidates.end(), ending.begin(), ending.end());
            }
        }
        std::sort(candidates.begin(), candidates.end());

        int32_t matchEnd = -1;
        for (const std::uint32_t index : candidates) {
            auto& matcher = matchers[index];
            if (!matcher) matcher.reset(patterns_[index]->matcher(source, status));
            // Matching at an index still sees the text before it, for the look-behind and the
            // word boundary.
            if (U_SUCCESS(status) && matcher->lookingAt(at, status) && U_SUCCESS(status)) {
                matchEnd = matcher->end(status);
                break;
            }
            if (U_FAILURE(status)) return std::string(text);
        }
        if (matchEnd > at) {
            matches.emplace_back(at, matchEnd);
            at = matchEnd;
        } else {
            at = source.moveIndex32(at, 1);
        }
    }
    if (matches.empty()) return std::string(text);

    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return std::string(text);

    icu::UnicodeString result = source;
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        const auto [start, end] = *it;
        // A match that starts or ends inside a character (a phrase ending in "e" against an "e"
        // with a combining accent) is no whole word there; replacing it would tear the character.
        characters->setText(result);
        if (!characters->isBoundary(start) || !characters->isBoundary(end)) continue;
        const std::string matched = toUtf8(icu::UnicodeString(result, start, end - start));
        const auto found = canonicalByKey_.find(unicode::caseInsensitiveKey(matched));
        if (found == canonicalByKey_.end()) continue;
        result.replace(start, end - start, icu::UnicodeString::fromUTF8(found->second));
    }
    return toUtf8(result);
}

std::string DictionarySnapper::snap(std::string_view text, const std::vector<DictionaryEntry>& entries) {
    return DictionarySnapper(entries).snap(text);
}

}  // namespace tellwick
