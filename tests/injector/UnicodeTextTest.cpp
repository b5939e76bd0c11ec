/*
 * Checks UnicodeText's grapheme counting, canonical comparison and offset conversion. It also
 * checks expectedValueAfterInsert, whose result here is compared directly with an optional string.
 */
#include "injector/FocusedField.h"
#include "injector/UnicodeText.h"

#include <gtest/gtest.h>

namespace tellwick {
namespace {

TEST(UnicodeTextTest, CountsUserPerceivedCharacters) {
    EXPECT_EQ(UnicodeText::graphemeCount(""), 0u);
    EXPECT_EQ(UnicodeText::graphemeCount("ab👍🏽"), 3u);  // thumbs-up + skin tone is one
    EXPECT_EQ(UnicodeText::graphemeCount("e\xCC\x81"), 1u);  // e + combining acute
    EXPECT_EQ(UnicodeText::graphemeCount("你好"), 2u);
    // Invalid UTF-8 is not rejected: each stray byte counts as one grapheme.
    EXPECT_EQ(UnicodeText::graphemeCount("\xFF\xFE"), 2u);  // invalid bytes count, never crash
}

// A precomposed é equals e followed by a combining acute, while a different letter stays unequal.
TEST(UnicodeTextTest, ComparesUpToCanonicalEquivalence) {
    EXPECT_TRUE(UnicodeText::canonicallyEqual("caf\xC3\xA9", "cafe\xCC\x81"));
    EXPECT_FALSE(UnicodeText::canonicallyEqual("cafe", "caf\xC3\xA9"));
}

// An offset equal to the count is the end and one past it is nullopt; a UTF-16 offset inside a
// surrogate pair rounds down.
TEST(UnicodeTextTest, ConvertsOffsetsBetweenUnits) {
    const std::string s = "a😀b";  // code points a, U+1F600, b; UTF-16 units 1 + 2 + 1
    EXPECT_EQ(UnicodeText::codePointCount(s), 3u);
    EXPECT_EQ(UnicodeText::utf16Length(s), 4u);
    EXPECT_EQ(UnicodeText::byteOffsetOfCodePoint(s, 2), 5u);
    EXPECT_EQ(UnicodeText::byteOffsetOfCodePoint(s, 3), s.size());
    EXPECT_EQ(UnicodeText::byteOffsetOfCodePoint(s, 4), std::nullopt);
    EXPECT_EQ(UnicodeText::codePointOffsetOfUtf16(s, 3), 2u);
    EXPECT_EQ(UnicodeText::codePointOffsetOfUtf16(s, 2), 1u);  // inside the pair rounds down
    EXPECT_EQ(UnicodeText::codePointOffsetOfUtf16(s, 4), 3u);
    EXPECT_EQ(UnicodeText::codePointOffsetOfUtf16(s, 5), std::nullopt);
    EXPECT_EQ(UnicodeText::utf16OffsetOfCodePoint(s, 2), 3u);
}

// The caret inserts and a non-empty selection is replaced. A missing caret, or a caret or
// selection past the end, gives nullopt.
TEST(FocusedFieldTest, ExpectedValueReplacesTheSelectionOrGoesAtTheCaret) {
    struct Case {
        FocusedField field;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {{"héllo", 1, std::nullopt}, "hXYéllo"},
        {{"héllo", 5, std::nullopt}, "hélloXY"},
        {{"héllo", 0, FocusedField::Range{1, 3}}, "hXYlo"},
        {{"héllo", 2, FocusedField::Range{2, 2}}, "héXYllo"},  // empty selection: the caret counts
        {{"héllo", std::nullopt, std::nullopt}, std::nullopt},
        {{"héllo", 9, std::nullopt}, std::nullopt},
        {{"héllo", 0, FocusedField::Range{2, 9}}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expectedValueAfterInsert(c.field, "XY"), c.expected) << c.field.value;
    }
}

}  // namespace
}  // namespace tellwick
