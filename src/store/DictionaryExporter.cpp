/*
 * Writes and reads the dictionary exchange text. Export puts each entry's phrase and canonical
 * form on one line, separated by a tab. Parse splits the text into lines at any Unicode newline,
 * splits each line at its tabs and trims both sides.
 */
#include "store/DictionaryExporter.h"

#include "text/Unicode.h"

namespace tellwick::DictionaryExporter {

std::string exportText(const std::vector<DictionaryEntry>& entries) {
    std::string text;
    for (const auto& entry : entries) {
        text += entry.phrase;
        text += '\t';
        text += entry.canonical;
        text += '\n';
    }
    return text;
}

namespace {

using unicode::CharClass;

// Always yields one part more than there are separators. An empty text gives one empty part;
// "a\tb\t" gives "a", "b" and "".
std::vector<std::u32string> splitAt(const std::u32string& text, auto isSeparator) {
    std::vector<std::u32string> parts(1);
    for (const char32_t cp : text) {
        if (isSeparator(cp)) {
            parts.emplace_back();
        } else {
            parts.back().push_back(cp);
        }
    }
    return parts;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    const auto lines = splitAt(unicode::codePoints(text),
                               [](char32_t cp) { return unicode::isInClass(cp, CharClass::newlines); });
    for (const auto& codePoints : lines) {
        const std::string line = unicode::toUtf8(codePoints);
        const std::string visible = unicode::trimmed(line, CharClass::whitespace);
        if (visible.empty() || visible.front() == '#') continue;

        // Splits the untrimmed code points. Tabs after the first stay inside canonical, so
        // "x\ty\tz" reads as phrase "x" and canonical "y\tz".
        const auto fields = splitAt(codePoints, [](char32_t cp) { return cp == U'\t'; });
        std::string phrase =
            unicode::trimmed(unicode::toUtf8(fields.front()), CharClass::whitespaceAndNewlines);
        if (phrase.empty()) continue;
        std::string canonical;
        for (std::size_t i = 1; i < fields.size(); ++i) {
            if (i > 1) canonical += '\t';
            canonical += unicode::toUtf8(fields[i]);
        }
        canonical = unicode::trimmed(canonical, CharClass::whitespaceAndNewlines);
        // A line with no tab, or with only blanks after it, maps the phrase to itself.
        if (canonical.empty()) canonical = phrase;
        pairs.emplace_back(std::move(phrase), std::move(canonical));
    }
    return pairs;
}

}  // namespace tellwick::DictionaryExporter
