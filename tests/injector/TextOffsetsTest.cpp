/*
 * Checks the offset arithmetic used when a focused field is read and its contents after an
 * insertion are predicted. TextOffsets converts positions between UTF-8 bytes, code points and
 * UTF-16 units. expectedValueAfterInsert takes a FocusedField whose caret and selection are in
 * code points, and gives the new text plus the bytes that follow the insertion. ToolkitText picks
 * a counting from a toolkit's name, turns raw text and offsets into a FocusedField, and turns
 * offsets and lengths back into that toolkit's units.
 */
#include <gtest/gtest.h>

#include "injector/FocusedField.h"
#include "injector/TextOffsets.h"
#include "injector/ToolkitText.h"

namespace tellwick {
namespace {

// An offset equal to the count is the end and one past it is nullopt: "a😀b" is 6 bytes, so code
// point 2 starts at byte 1 + 4 = 5 and code point 3 maps to 6.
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
        // The byte length of what follows the inserted text: for caret 1 in "héllo" that is
        // "éllo", 2 + 3 = 5 bytes.
        std::size_t afterText = 0;
    };
    // A selection wins over the caret: caret 0 with selection 1..3 replaces "él". A missing caret,
    // or an offset past the 5 code points, gives nullopt. With the fourth field set, trailing
    // blank rows are dropped: caret 6 sits after "$ ", the "\n\n  \n" behind it vanishes, and
    // afterText is 0.
    const std::vector<Case> cases{
        {{"héllo", 1, std::nullopt}, "hXYéllo", 5},  // bytes
        {{"héllo", 5, std::nullopt}, "hélloXY"},
        {{"héllo", 0, FocusedField::Range{1, 3}}, "hXYlo", 2},
        {{"héllo", 2, FocusedField::Range{2, 2}}, "héXYllo", 3},  // empty selection: the caret counts
        {{"héllo", std::nullopt, std::nullopt}, std::nullopt},
        {{"héllo", 9, std::nullopt}, std::nullopt},
        {{"héllo", 0, FocusedField::Range{2, 9}}, std::nullopt},
        // A screen's blank rows below its text do not count, not even as what follows the text.
        {{"1\n2\n$ \n\n  \n", 6, std::nullopt, true}, "1\n2\n$ XY"},
        {{"$ ab cd\n\n", 4, std::nullopt, true}, "$ abXY cd", 3},
    };
    for (const auto& c : cases) {
        const auto expected = expectedValueAfterInsert(c.field, "XY");
        // Only the value is matched against the table; afterText is checked only when there is a
        // result.
        EXPECT_EQ(expected ? std::optional(expected->value) : std::nullopt, c.expected) << c.field.value;
        if (expected) {
            EXPECT_EQ(expected->afterText, c.afterText) << c.field.value;
        }
    }
}

// Only Qt and Gecko differ from the default: both count UTF-16, and Gecko also allows fillers.
// GTK, gtk, Chromium and the empty name all get the default.
TEST(ToolkitTextTest, EachToolkitsCountingIsAskedByName) {
    using ToolkitText::Counting;
    const std::vector<std::pair<std::string, Counting>> cases{
        {"GTK", {}},
        {"gtk", {}},
        {"Qt", {.utf16 = true}},
        {"Gecko", {.utf16 = true, .astralFillers = true}},
        {"Chromium", {}},
        {"", {}},
    };
    for (const auto& [name, counting] : cases) EXPECT_EQ(ToolkitText::countingOf(name), counting) << name;
}

// Text, caret and selection as the toolkit gives them, and as the rest of the system reads them:
// the visible text and code points.
TEST(ToolkitTextTest, TextAndOffsetsBecomeTheVisibleTextInCodePoints) {
    using Sel = std::optional<std::pair<int, int>>;
    using Range = FocusedField::Range;
    const auto gtk = ToolkitText::countingOf("gtk");
    const auto qt = ToolkitText::countingOf("Qt");
    const auto gecko = ToolkitText::countingOf("Gecko");
    struct Case {
        const char* name;
        ToolkitText::Counting counting;
        std::string raw;
        std::optional<int> caret;
        Sel selection;
        std::optional<FocusedField> field;
    };
    // Gecko: U+FEFF after each astral character; the caret after all of them is at 8 UTF-16 units.
    const std::string geckoRaw = "a😀\uFEFFb👍\uFEFF🏽\uFEFF";
    // With fillers, an astral character and the U+FEFF after it take two units together, so
    // geckoRaw ends at unit 1 + 2 + 1 + 2 + 2 = 8, which is code point 5. Caret 9 drops only the
    // caret, and U+FFFC drops the whole field. Qt counts its kept U+FEFF as one unit, so unit 3 is
    // code point 2.
    const std::vector<Case> cases{
        {"gecko fillers dropped, caret at the end", gecko, geckoRaw, 8, std::nullopt,
         FocusedField{"a😀b👍🏽", 5, std::nullopt}},
        {"gecko selection over the emoji", gecko, geckoRaw, 1, Sel{{1, 3}},
         FocusedField{"a😀b👍🏽", 1, Range{1, 2}}},
        {"gecko caret past the end", gecko, geckoRaw, 9, std::nullopt,
         FocusedField{"a😀b👍🏽", std::nullopt, std::nullopt}},
        {"gecko keeps a U+FEFF that follows no astral character", gecko, "\uFEFFx", 2, std::nullopt,
         FocusedField{"\uFEFFx", 2, std::nullopt}},
        {"gecko without fillers still counts UTF-16", gecko, "😀x", 3, std::nullopt,
         FocusedField{"😀x", 2, std::nullopt}},
        {"qt keeps U+FEFF, counts UTF-16", qt, "😀\uFEFFb", 3, Sel{{0, 2}},
         FocusedField{"😀\uFEFFb", 2, Range{0, 1}}},
        {"gtk counts code points", gtk, "a😀b", 3, Sel{{1, 2}}, FocusedField{"a😀b", 3, Range{1, 2}}},
        {"gtk caret past the end", gtk, "a😀b", 4, std::nullopt,
         FocusedField{"a😀b", std::nullopt, std::nullopt}},
        {"no caret", gtk, "ab", -1, std::nullopt, FocusedField{"ab", std::nullopt, std::nullopt}},
        {"embedded objects hide their text", gecko, "ab\uFFFC", 2, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToolkitText::fieldOf(c.raw, c.counting, c.caret, c.selection, false), c.field) << c.name;
    }
}

// Code point 2 of "a😀b" is UTF-16 unit 3 for Gecko and Qt, and stays 2 for gtk. For "é😀",
// insertLength is 1 + 2 = 3 units for Gecko but 2 + 4 = 6 bytes for gtk.
TEST(ToolkitTextTest, OffsetsAndLengthsGoBackInTheToolkitsUnits) {
    const std::string visible = "a😀b";
    EXPECT_EQ(ToolkitText::toolkitOffset(visible, 2, ToolkitText::countingOf("Gecko")), 3u);
    EXPECT_EQ(ToolkitText::toolkitOffset(visible, 2, ToolkitText::countingOf("Qt")), 3u);
    EXPECT_EQ(ToolkitText::toolkitOffset(visible, 2, ToolkitText::countingOf("gtk")), 2u);
    EXPECT_EQ(ToolkitText::insertLength("é😀", ToolkitText::countingOf("Gecko")), 3u);
    EXPECT_EQ(ToolkitText::insertLength("é😀", ToolkitText::countingOf("gtk")), 6u);  // UTF-8 bytes
}

}  // namespace
}  // namespace tellwick
