#include "store/DictionarySnapper.h"

#include <unicode/brkiter.h>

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
    if (ascii) return icu::UnicodeString(u"(?<![A-Za-z0-9])") + escaped + icu::UnicodeString(u"(?![A-Za-z0-9])");
    return icu::UnicodeString(u"\\b") + escaped + icu::UnicodeString(u"\\b");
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
        if (!canonicalByKey_.try_emplace(unicode::caseInsensitiveKey(phrase), std::move(canonical)).second) continue;
        const std::size_t length = unicode::graphemeCount(phrase);
        phrases.push_back({std::move(phrase), length});
    }
    if (phrases.empty()) return;
    // Longest first, so that at any position the longest phrase that fits wins.
    std::stable_sort(phrases.begin(), phrases.end(),
                     [](const Phrase& a, const Phrase& b) { return a.length > b.length; });

    icu::UnicodeString pattern;
    for (std::size_t i = 0; i < phrases.size(); ++i) {
        if (i > 0) pattern.append(u'|');
        pattern.append(alternative(phrases[i].text));
    }
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(pattern, UREGEX_CASE_INSENSITIVE, parseError, status));
    if (U_SUCCESS(status)) pattern_ = std::move(compiled);
}

std::string DictionarySnapper::snap(std::string_view text) const {
    if (text.empty() || !pattern_) return std::string(text);
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(source, status));
    if (U_FAILURE(status)) return std::string(text);
    std::vector<std::pair<int32_t, int32_t>> matches;
    while (matcher->find(status) && U_SUCCESS(status)) {
        matches.emplace_back(matcher->start(status), matcher->end(status));
    }
    if (U_FAILURE(status) || matches.empty()) return std::string(text);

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
