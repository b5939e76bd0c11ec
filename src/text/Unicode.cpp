/*
 * Implements the text helpers with ICU. UTF-8 is decoded with ICU's macros, grapheme boundaries
 * come from a clone of one root-locale character break iterator, normalisation uses the shared NFC
 * instance, and case is handled by lowering each code point on its own or by full folding.
 * Ill-formed input never throws: it decodes to U+FFFD, or lowercased copies it through unchanged.
 * When an ICU call fails, boundaries, nfc and lowercased fall back to the input.
 */
#include "text/Unicode.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>

namespace tellwick::unicode {
namespace {

// Any byte of 0x80 or above means non-ASCII. ASCII text is already NFC and folds by plain A–Z
// lowering, which lets nfc and caseFolded skip ICU for it.
bool isAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Created once; every caller works on its own clone, since a break iterator holds position state.
std::unique_ptr<icu::BreakIterator> characterIterator() {
    // A function-local static is initialised once, even across threads. If the lambda throws,
    // initialisation has not completed, so the next call tries again.
    static const std::unique_ptr<icu::BreakIterator> prototype = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !it) throw std::runtime_error("ICU character break iterator unavailable");
        return it;
    }();
    return std::unique_ptr<icu::BreakIterator>(prototype->clone());
}

// Byte offsets of every character boundary of the UTF-8 text, 0 and the length included.
std::vector<std::size_t> boundaries(std::string_view text) {
    // Starts with 0, so empty text gives {0}, which is zero characters.
    std::vector<std::size_t> result{0};
    if (text.empty()) return result;
    UErrorCode status = U_ZERO_ERROR;
    UText* raw = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    std::unique_ptr<UText, decltype(&utext_close)> ut(raw, &utext_close);
    auto it = characterIterator();
    it->setText(ut.get(), status);
    // If ICU cannot take the text, the whole text counts as one character: {0, size}.
    if (U_FAILURE(status)) {
        result.push_back(text.size());
        return result;
    }
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
        result.push_back(static_cast<std::size_t>(b));
    }
    // Ensures the last boundary is the text's length. For example, "e", U+0301 and "x" (bytes 65
    // CC 81 78) give {0, 3, 4}.
    if (result.back() != text.size()) result.push_back(text.size());
    return result;
}

void appendUtf8(std::string& out, char32_t cp) {
    char buf[U8_MAX_LENGTH];
    int32_t len = 0;
    UBool error = false;
    // U8_APPEND reports an error for surrogates and for values above U+10FFFF; these are written
    // as U+FFFD instead.
    U8_APPEND(buf, len, U8_MAX_LENGTH, static_cast<UChar32>(cp), error);
    if (error) {
        len = 0;
        U8_APPEND_UNSAFE(buf, len, 0xFFFD);
    }
    out.append(buf, static_cast<std::size_t>(len));
}

UChar32 firstCodePoint(std::string_view text) {
    // Returns -1 for empty text; U8_NEXT also gives a negative value for an ill-formed first
    // sequence. Callers reject both with cp >= 0.
    if (text.empty()) return -1;
    int32_t i = 0;
    UChar32 cp = 0;
    U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), cp);
    return cp;
}

}  // namespace

bool isInClass(char32_t cp, CharClass cls) {
    switch (cls) {
        case CharClass::whitespace:
            // Only the tab and Zs count here, so "\n" is not whitespace in this class.
            return cp == 0x09 || u_charType(static_cast<UChar32>(cp)) == U_SPACE_SEPARATOR;
        case CharClass::whitespaceAndNewlines: {
            // 0x09–0x0D are tab, line feed, vertical tab, form feed and carriage return.
            if ((cp >= 0x09 && cp <= 0x0D) || cp == 0x85) return true;
            const auto type = u_charType(static_cast<UChar32>(cp));
            return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
        }
        case CharClass::newlines:
            return (cp >= 0x0A && cp <= 0x0D) || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
    }
    return false;
}

bool isValidUtf8(std::string_view text) {
    // ICU counts in int32_t: a window that starts at each sequence keeps any length in range.
    constexpr std::size_t widest = std::numeric_limits<int32_t>::max();
    for (std::size_t at = 0; at < text.size();) {
        const auto window = static_cast<int32_t>(std::min(text.size() - at, widest));
        int32_t next = 0;
        UChar32 cp = 0;
        U8_NEXT(text.data() + at, next, window, cp);
        // U8_NEXT marks an ill-formed sequence with a negative code point and advances next past
        // it.
        if (cp < 0) return false;
        at += static_cast<std::size_t>(next);
    }
    return true;
}

std::u32string codePoints(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 cp = 0;
        U8_NEXT(text.data(), i, length, cp);
        // Each ill-formed sequence becomes a single U+FFFD. Reserving text.size() suffices because
        // no code point takes less than one byte.
        out.push_back(cp < 0 ? U'\uFFFD' : static_cast<char32_t>(cp));
    }
    return out;
}

std::string toUtf8(std::u32string_view cps) {
    std::string out;
    out.reserve(cps.size());
    for (const char32_t cp : cps) appendUtf8(out, cp);
    return out;
}

std::string toUtf8(char32_t cp) {
    std::string out;
    appendUtf8(out, cp);
    return out;
}

std::string trimmed(std::string_view text, CharClass cls) {
    return trimmedIf(text, [cls](char32_t cp) { return isInClass(cp, cls); });
}

std::vector<std::string> graphemes(std::string_view text) {
    const auto bounds = boundaries(text);
    std::vector<std::string> out;
    out.reserve(bounds.size());
    // Each pair of adjacent boundaries is one character: {0, 3, 4} gives "é" (3 bytes) and then
    // "x".
    for (std::size_t i = 1; i < bounds.size(); ++i) {
        out.emplace_back(text.substr(bounds[i - 1], bounds[i] - bounds[i - 1]));
    }
    return out;
}

std::size_t graphemeCount(std::string_view text) {
    // boundaries always holds at least the leading 0, so the subtraction cannot wrap; empty text
    // gives 0.
    return boundaries(text).size() - 1;
}

std::string nfc(std::string_view text) {
    if (isAscii(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    // On any normaliser failure the input is returned unchanged.
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    normalizer->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                              nullptr, status);
    if (U_FAILURE(status)) return std::string(text);
    return out;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    // Byte-equal texts are equal without normalising either.
    return a == b || nfc(a) == nfc(b);
}

std::string lowercased(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 cp = 0;
        U8_NEXT(text.data(), i, length, cp);
        // ASCII is mapped directly, and only 'A'–'Z' change.
        if (cp >= 0 && cp < 0x80) {
            out.push_back(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp));
            continue;
        }
        // An ill-formed sequence is copied through as its original bytes.
        if (cp < 0) {
            out.append(text.data() + start, static_cast<std::size_t>(i - start));
            continue;
        }
        // Each code point alone, in the root locale: no context rules (final sigma) and no
        // language-specific mappings (Turkish dotted I) can make two spellings of a key differ.
        UChar src[2];
        int32_t srcLen = 0;
        U16_APPEND_UNSAFE(src, srcLen, cp);
        UChar dest[8];
        UErrorCode status = U_ZERO_ERROR;
        // The empty locale name selects the root rules. On failure the code point is kept as it
        // was.
        const int32_t destLen = u_strToLower(dest, 8, src, srcLen, "", &status);
        if (U_FAILURE(status)) {
            appendUtf8(out, static_cast<char32_t>(cp));
            continue;
        }
        // One code point may lower to several: in root rules U+0130 gives "i" followed by U+0307.
        for (int32_t k = 0; k < destLen;) {
            UChar32 lower = 0;
            U16_NEXT(dest, k, destLen, lower);
            appendUtf8(out, static_cast<char32_t>(lower));
        }
    }
    return out;
}

std::string caseFolded(std::string_view text) {
    // For ASCII, full folding is the same as lowering A–Z.
    if (isAscii(text)) return lowercased(text);
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString folded(source);
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    std::string out;
    folded.toUTF8String(out);
    return out;
}

std::string caseInsensitiveKey(std::string_view text) {
    // The first nfc lets folding see composed text; the second normalises what folding produced. A
    // followed by U+030A and U+00C5 both end as U+00E5.
    return nfc(caseFolded(nfc(text)));
}

bool isWhitespaceCharacter(std::string_view character) {
    const UChar32 cp = firstCodePoint(character);
    // Only the first code point is tested, so a space carrying a combining mark still counts as
    // whitespace.
    return cp >= 0 && u_hasBinaryProperty(cp, UCHAR_WHITE_SPACE);
}

bool isLetterCharacter(std::string_view character) {
    const UChar32 cp = firstCodePoint(character);
    return cp >= 0 && u_hasBinaryProperty(cp, UCHAR_ALPHABETIC);
}

}  // namespace tellwick::unicode
