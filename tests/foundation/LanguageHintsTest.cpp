/*
 * Checks LanguageHints::parse, which splits text on commas and on ASCII and Unicode whitespace and
 * lower-cases each hint with full case mapping. It drops repeats that match case-insensitively or
 * by canonical equivalence, keeping the first spelling as typed. It also checks that format joins
 * hints with a comma and a space without changing their case, so formatting and then parsing
 * returns the same list.
 */
#include <gtest/gtest.h>

#include "foundation/LanguageHints.h"

namespace tellwick {
namespace {

using Strings = std::vector<std::string>;

TEST(LanguageHintsTest, Parse) {
    struct Case {
        std::string label;
        std::string text;
        Strings expected;
    };
    const std::vector<Case> cases = {
        {"separators, case and repeats", " EN, zh\tja,,en  ", {"en", "zh", "ja"}},
        {"only separators", ",, ,  ,", {}},
        {"empty", "", {}},
        {"case-insensitive repeat keeps the first", "Zh-Hant zh-hant", {"zh-hant"}},
        {"line breaks, CRLF and no-break and ideographic spaces",
         "fr\r\nde\nit\u00A0es\u3000pt\u2028nl",
         {"fr", "de", "it", "es", "pt", "nl"}},
        {"hyphenated region lower-cased", "en-US", {"en-us"}},
        {"full case mapping: final sigma and German sharp s unchanged", "ΟΔΟΣ STRAßE", {"οδος", "straße"}},
        {"capital I with dot lower-cases the same in every locale", "\u0130", {"i\u0307"}},
        {"canonically equivalent spellings are one hint, the first kept",
         "caf\u00E9 cafe\u0301 CAF\u00C9",
         {"caf\u00E9"}},
        {"decomposed spelling first is kept as typed", "cafe\u0301,caf\u00E9", {"cafe\u0301"}},
        {"any length or alphabet stays", "x 中文 abcdefghijklmnop", {"x", "中文", "abcdefghijklmnop"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LanguageHints::parse(c.text), c.expected) << c.label;
    }
}

TEST(LanguageHintsTest, IllFormedUtf8BecomesReplacementCharacters) {
    // The two ill-formed bytes become two U+FFFD in one hint, and the hints around them are
    // unaffected.
    EXPECT_EQ(LanguageHints::parse("en \xFF\xFE zh"), (Strings{"en", "\uFFFD\uFFFD", "zh"}));
}

TEST(LanguageHintsTest, FormatAndDefaults) {
    EXPECT_EQ(LanguageHints::defaults(), (Strings{"zh", "en"}));
    EXPECT_EQ(LanguageHints::format(LanguageHints::defaults()), "zh, en");
    EXPECT_EQ(LanguageHints::format({"Zh-Hant"}), "Zh-Hant");
    EXPECT_EQ(LanguageHints::format({}), "");
    // Formatting then parsing returns the list unchanged when it is already lower case and has no
    // repeats.
    EXPECT_EQ(LanguageHints::parse(LanguageHints::format({"ja", "ko", "vi"})), (Strings{"ja", "ko", "vi"}));
}

}  // namespace
}  // namespace tellwick
