#include <gtest/gtest.h>

#include "injector/FocusedField.h"
#include "injector/TextOffsets.h"

namespace tellwick {
namespace {

TEST(TextOffsetsTest, ConvertsOffsetsBetweenUnits) {
    const std::string s = "a😀b";  // code points a, U+1F600, b; UTF-16 units 1 + 2 + 1
    EXPECT_EQ(TextOffsets::codePointCount(s), 3u);
    EXPECT_EQ(TextOffsets::utf16Length(s), 4u);
    EXPECT_EQ(TextOffsets::byteOffsetOfCodePoint(s, 2), 5u);
    EXPECT_EQ(TextOffsets::byteOffsetOfCodePoint(s, 3), s.size());
    EXPECT_EQ(TextOffsets::byteOffsetOfCodePoint(s, 4), std::nullopt);
    EXPECT_EQ(TextOffsets::codePointOffsetOfUtf16(s, 3), 2u);
    EXPECT_EQ(TextOffsets::codePointOffsetOfUtf16(s, 2), 1u);  // inside the pair rounds down
    EXPECT_EQ(TextOffsets::codePointOffsetOfUtf16(s, 4), 3u);
    EXPECT_EQ(TextOffsets::codePointOffsetOfUtf16(s, 5), std::nullopt);
    EXPECT_EQ(TextOffsets::utf16OffsetOfCodePoint(s, 2), 3u);
}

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
