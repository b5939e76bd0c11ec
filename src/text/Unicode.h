#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Text rules shared by the dictionary, correction capture and settings. All text is UTF-8;
// the adapters that bring text in from outside repair invalid sequences before it gets here, and
// an invalid byte that slips through is read as U+FFFD and never makes a helper fail.
//
// "Character" means a user-perceived character (an extended grapheme cluster). Equality is
// canonical equivalence: texts are compared in their NFC form. Lower-casing is the full Unicode
// mapping of each code point on its own, independent of the process locale, so a dictionary key
// and the text it is matched against are always lower-cased the same way.
namespace tellwick::unicode {

// The character classes used for trimming and splitting lines.
enum class CharClass {
    whitespace,             // general category Zs, and the tab
    whitespaceAndNewlines,  // general category Z, U+0009 to U+000D and U+0085
    newlines,               // U+000A to U+000D, U+0085, U+2028 and U+2029
};

bool isInClass(char32_t codePoint, CharClass cls);

// Well-formed UTF-8: no stray or missing continuation byte, no overlong form, no surrogate, nothing
// past U+10FFFF. For text from a file, which may be refused as a whole before any of it is read.
bool isValidUtf8(std::string_view text);

// The code points of the text; an invalid byte becomes U+FFFD.
std::u32string codePoints(std::string_view text);
std::string toUtf8(std::u32string_view codePoints);
std::string toUtf8(char32_t codePoint);

// The text with every code point of the class removed at both ends.
std::string trimmed(std::string_view text, CharClass cls);
// The same with a set of code points of the caller's.
template <typename Pred>
std::string trimmedIf(std::string_view text, Pred drop) {
    const std::u32string cps = codePoints(text);
    std::size_t begin = 0;
    std::size_t end = cps.size();
    while (begin < end && drop(cps[begin])) ++begin;
    while (end > begin && drop(cps[end - 1])) --end;
    return toUtf8(std::u32string_view(cps).substr(begin, end - begin));
}

// The characters of the text, in order; concatenated they give the text back.
std::vector<std::string> graphemes(std::string_view text);
std::size_t graphemeCount(std::string_view text);

std::string nfc(std::string_view text);
bool canonicallyEqual(std::string_view a, std::string_view b);

std::string lowercased(std::string_view text);
// The full Unicode case folding (root rules, no Turkish mappings): the one rule under which both
// sides of a case-insensitive comparison meet, final sigma and sharp s included ("ς", "Σ" and
// "σ" all give "σ"; "ß" gives "ss").
std::string caseFolded(std::string_view text);
// The key under which texts that are equal ignoring case and normalisation meet.
std::string caseInsensitiveKey(std::string_view text);

// A character (one grapheme) whose first code point has the White_Space property.
bool isWhitespaceCharacter(std::string_view character);
// A character whose first code point has the Alphabetic property.
bool isLetterCharacter(std::string_view character);

}  // namespace tellwick::unicode
