/*
 * Turns the hints line into a list and back. parse walks the text one code point at a time and
 * cuts it at each separator. Each piece is lower-cased and then kept only if its NFC form has not
 * been seen before. format joins the list with ", ".
 */
#include "foundation/LanguageHints.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <set>

namespace tellwick::LanguageHints {
namespace {

bool isSeparator(UChar32 c) {
    // u_isUWhiteSpace covers Unicode white space such as a no-break space, not only ASCII blanks.
    return c == u',' || u_isUWhiteSpace(c);
}

}  // namespace

const std::vector<std::string>& defaults() {
    static const std::vector<std::string> hints = {"zh", "en"};
    return hints;
}

std::vector<std::string> parse(std::string_view text) {
    // Ill-formed UTF-8 turns into U+FFFD rather than being dropped or trusted.
    const auto unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);

    std::vector<std::string> hints;
    std::set<std::string> seen;  // NFC forms, so "é" and "e" + combining acute are one hint
    const auto take = [&](int32_t start, int32_t limit) {
        if (limit <= start) return;
        icu::UnicodeString piece(unicode, start, limit - start);
        piece.toLower(icu::Locale::getRoot());
        if (piece.isEmpty()) return;
        // Without the normalisation data (never seen in practice) equal spellings still dedupe.
        UErrorCode normalizeStatus = status;
        const auto normalized = U_SUCCESS(status) ? nfc->normalize(piece, normalizeStatus) : piece;
        std::string key;
        (U_SUCCESS(normalizeStatus) ? normalized : piece).toUTF8String(key);
        // The NFC form is only the dedupe key; the hint stored is the lowered piece as typed, so
        // the first spelling wins: "EN, en" gives ["en"].
        if (!seen.insert(std::move(key)).second) return;
        std::string hint;
        piece.toUTF8String(hint);
        hints.push_back(std::move(hint));
    };

    int32_t start = 0;
    int32_t i = 0;
    while (i < unicode.length()) {
        const UChar32 c = unicode.char32At(i);
        // moveIndex32 steps over a whole surrogate pair, so the separator test always sees
        // complete characters.
        const int32_t next = unicode.moveIndex32(i, 1);
        if (isSeparator(c)) {
            // Adjacent separators give empty ranges, which take ignores: "zh,, en" yields two
            // hints.
            take(start, i);
            start = next;
        }
        i = next;
    }
    // The text after the last separator is the final piece.
    take(start, unicode.length());
    return hints;
}

std::string format(const std::vector<std::string>& hints) {
    std::string text;
    for (std::size_t i = 0; i < hints.size(); ++i) {
        if (i > 0) text += ", ";
        text += hints[i];
    }
    return text;
}

}  // namespace tellwick::LanguageHints
