/*
 * Checks the text helpers in the unicode namespace. The cases cover splitting text into grapheme
 * clusters, canonical equality, locale-independent lowercasing, trimming by character class,
 * judging a character by its first code point, and strict UTF-8 validation. The last test checks
 * that helpers given malformed UTF-8 still return a result instead of failing.
 */
#include <gtest/gtest.h>

#include "text/Unicode.h"

namespace tellwick {
namespace {

using unicode::CharClass;

TEST(UnicodeTest, CharactersAreGraphemeClusters) {
    struct Case {
        std::string text;
        std::size_t count;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"cafe\u0301", 4},                                // e + combining acute is one character
        {"\r\n", 1},                                      // CRLF is one character
        {"\U0001F469\u200D\U0001F4BB", 1},                // a ZWJ emoji sequence
        {"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 2},  // two flags
        {"我要喝水", 4},
    };
    // Each case checks the count, and also checks that the clusters joined back together give the
    // original text, so segmentation neither drops nor repeats bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(unicode::graphemeCount(c.text), c.count);
        std::string joined;
        for (const auto& g : unicode::graphemes(c.text)) joined += g;
        EXPECT_EQ(joined, c.text);
    }
}

TEST(UnicodeTest, EqualityIsCanonicalAndLowerCasingIgnoresTheLocale) {
    EXPECT_TRUE(unicode::canonicallyEqual("caf\u00E9", "cafe\u0301"));
    EXPECT_FALSE(unicode::canonicallyEqual("cafe", "Cafe"));

    EXPECT_EQ(unicode::lowercased("KUBE \u00C9MILE"), "kube \u00E9mile");
    // Dotted capital I maps to i + combining dot in every locale; sigma never takes its final form.
    EXPECT_EQ(unicode::lowercased("\u0130STANBUL"), "i\u0307stanbul");
    // The last capital sigma becomes the ordinary small sigma, not the final form, because
    // lowercasing does not look at the context.
    EXPECT_EQ(unicode::lowercased("\u039F\u0394\u039F\u03A3"), "\u03BF\u03B4\u03BF\u03C3");
    // The key matches a precomposed letter against its decomposed uppercase spelling, so it both
    // normalises and folds case.
    EXPECT_EQ(unicode::caseInsensitiveKey("\u00C9mile"), unicode::caseInsensitiveKey("E\u0301MILE"));
}

TEST(UnicodeTest, TrimmingUsesTheNamedClassesPerCodePoint) {
    struct Case {
        std::string text;
        CharClass cls;
        std::string expected;
    };
    const Case cases[] = {
        {" \t\u00A0\u3000a b\t ", CharClass::whitespace, "a b"},
        {"\n a \n", CharClass::whitespace, "\n a \n"},  // newlines are not whitespace here
        {"\n\r\u0085\u2028 a\u000B\u000C", CharClass::whitespaceAndNewlines, "a"},
        {"\u200Ba\u200B", CharClass::whitespaceAndNewlines, "\u200Ba\u200B"},  // format, not separator
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(unicode::trimmed(c.text, c.cls), c.expected);
    }
    // The paragraph separator counts as a newline, but the tab does not.
    EXPECT_TRUE(unicode::isInClass(U'\u2029', CharClass::newlines));
    EXPECT_FALSE(unicode::isInClass(U'\t', CharClass::newlines));
}

TEST(UnicodeTest, LettersAndWhitespaceAreJudgedByTheFirstCodePoint) {
    EXPECT_TRUE(unicode::isLetterCharacter("\u00E9"));
    EXPECT_TRUE(unicode::isLetterCharacter("\u6C34"));
    EXPECT_FALSE(unicode::isLetterCharacter("7"));
    EXPECT_FALSE(unicode::isLetterCharacter("."));
    // The cluster "\r\n" is judged by its first code point, the carriage return.
    EXPECT_TRUE(unicode::isWhitespaceCharacter("\r\n"));
    EXPECT_TRUE(unicode::isWhitespaceCharacter("\u3000"));
    EXPECT_FALSE(unicode::isWhitespaceCharacter("x"));
}

TEST(UnicodeTest, Utf8IsValidOnlyWhenWellFormed) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string bytes;
        bool valid;
    };
    // The s suffix makes a std::string that keeps the embedded NUL; a plain literal would stop
    // there, leaving only "a".
    const Case cases[] = {
        {"empty", "", true},
        {"ASCII with NUL", "a\0b"s, true},
        {"two, three and four bytes", "\xC3\xA9\xE6\xB0\xB4\xF0\x9F\x98\x80", true},
        {"lowest and highest code points of each length", "\xC2\x80\xE0\xA0\x80\xF4\x8F\xBF\xBF", true},
        {"around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", true},
        {"stray continuation byte", "a\x80", false},
        {"lead byte never used", "\xFF", false},
        {"overlong two bytes", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x9F\xBF", false},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
        {"high surrogate", "\xED\xA0\x80", false},
        {"low surrogate", "\xED\xBF\xBF", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"cut short at the end", "ok\xE6\xB0", false},
        {"cut short by an ASCII byte", "\xE6\xB0x", false},
    };
    // The case name is printed next to the failed expectation, because the bytes on their own are
    // hard to read.
    for (const auto& c : cases) EXPECT_EQ(unicode::isValidUtf8(c.bytes), c.valid) << c.name;
}

TEST(UnicodeTest, InvalidUtf8NeverFailsAHelper) {
    const std::string bad = "a\xFF\xC3";
    // Each malformed byte becomes one U+FFFD: 0xFF can never begin a sequence, and 0xC3 starts a
    // sequence with nothing after it. That gives three code points, and so three clusters.
    EXPECT_EQ(unicode::codePoints(bad), (std::u32string{U'a', U'\uFFFD', U'\uFFFD'}));
    EXPECT_EQ(unicode::graphemeCount(bad), 3u);
    // The A is lowercased, while the invalid byte passes through unchanged instead of being
    // replaced.
    EXPECT_EQ(unicode::lowercased("A\xFF"), "a\xFF");
    EXPECT_NO_THROW(unicode::nfc(bad));
}

}  // namespace
}  // namespace tellwick
