/*
 * Checks CorrectionDiff's token-level diff: the exact JSON for sample edits, how text splits into
 * tokens, that the longest-common-subsequence walk is unchanged by skipping a shared prefix, and
 * that texts too large for the table are refused. A direct full-table walk serves as the reference
 * for the random comparison.
 */
#include <gtest/gtest.h>

#include <random>

#include "corrections/CorrectionDiff.h"

namespace tellwick {
namespace {

TEST(CorrectionDiffTest, ExamplesGiveExactlyThisJson) {
    struct Case {
        std::string original;
        std::string corrected;
        std::string json;
    };
    // Adjacent tokens with the same op merge into one span, and a replaced token is deleted before
    // its replacement is inserted. Quotes and the newline are escaped, while the slash is not.
    const Case cases[] = {
        {"", "", R"({"algorithm":"token-lcs-v1","spans":[]})"},
        {"I red it", "I read it",
         R"({"algorithm":"token-lcs-v1","spans":[{"op":"equal","text":"I "},{"op":"delete","text":"red"},)"
         R"({"op":"insert","text":"read"},{"op":"equal","text":" it"}]})"},
        {"我要喝水", "我要喝茶",
         R"({"algorithm":"token-lcs-v1","spans":[{"op":"equal","text":"我要喝"},{"op":"delete","text":"水"},)"
         R"({"op":"insert","text":"茶"}]})"},
        {"", "new  text", R"({"algorithm":"token-lcs-v1","spans":[{"op":"insert","text":"new  text"}]})"},
        {"old", "", R"({"algorithm":"token-lcs-v1","spans":[{"op":"delete","text":"old"}]})"},
        // Canonically equivalent tokens are equal; the original's spelling is kept.
        {"caf\u00E9 ok", "cafe\u0301 OK",
         "{\"algorithm\":\"token-lcs-v1\",\"spans\":[{\"op\":\"equal\",\"text\":\"caf\u00E9 \"},"
         "{\"op\":\"delete\",\"text\":\"ok\"},{\"op\":\"insert\",\"text\":\"OK\"}]}"},
        {"a/b \"q\"", "a/b \"q\"\n",
         R"({"algorithm":"token-lcs-v1","spans":[{"op":"equal","text":"a/b \"q\""},{"op":"insert","text":"\n"}]})"},
        // Ties delete first, even where a later equal token could have been kept.
        {"a b a", "a",
         R"({"algorithm":"token-lcs-v1","spans":[{"op":"equal","text":"a"},{"op":"delete","text":" b a"}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.original + " -> " + c.corrected);
        EXPECT_EQ(CorrectionDiff::compute(c.original, c.corrected)->jsonString(), c.json);
    }
}

// A word keeps its punctuation, each space and the CRLF pair are single tokens, and each ideograph
// stands alone. containsCJK counts the ideographic space but neither the fullwidth comma nor
// U+20000.
TEST(CorrectionDiffTest, TokensAreWordsSingleSpacesAndSingleCjkCharacters) {
    using Tokens = std::vector<std::string>;
    EXPECT_EQ(CorrectionDiff::tokenize("abc中文"), (Tokens{"abc", "中", "文"}));
    EXPECT_EQ(CorrectionDiff::tokenize("it,  is\r\nok"), (Tokens{"it,", " ", " ", "is", "\r\n", "ok"}));
    EXPECT_EQ(CorrectionDiff::tokenize("カナ、한글"),
              (Tokens{"カナ", "、", "한글"}));  // kana and Hangul are words
    EXPECT_TRUE(CorrectionDiff::containsCJK("\u3000"));
    EXPECT_FALSE(CorrectionDiff::containsCJK("\uFF0C"));
    EXPECT_FALSE(CorrectionDiff::containsCJK("\U00020000"));
}

// The walk after a stripped common prefix must give what the full table gives: checked against a
// direct transcription of the full-table walk on random token lists.
std::vector<CorrectionDiff::Span> fullTableSpans(const std::vector<std::string>& a,
                                                 const std::vector<std::string>& b) {
    using Op = CorrectionDiff::Op;
    // L[i][j] is the common-subsequence length of a from i and b from j, filled from the ends
    // backwards. The walk keeps equal tokens and inserts only when deleting would lose strictly
    // more, so ties delete. For a = {x}, b = {y} both neighbours are 0, so x is deleted before y
    // is inserted. Spans stay one per token, and lcsSpans must give the same.
    const std::size_t n = a.size(), m = b.size();
    std::vector<std::vector<int>> L(n + 1, std::vector<int>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            L[i][j] = a[i] == b[j] ? L[i + 1][j + 1] + 1 : std::max(L[i + 1][j], L[i][j + 1]);
    std::vector<CorrectionDiff::Span> out;
    std::size_t i = 0, j = 0;
    while (i < n && j < m) {
        if (a[i] == b[j]) {
            out.push_back({Op::equal, a[i++]});
            ++j;
        } else if (L[i + 1][j] < L[i][j + 1]) {
            out.push_back({Op::insert, b[j++]});
        } else {
            out.push_back({Op::remove, a[i++]});
        }
    }
    while (i < n) out.push_back({Op::remove, a[i++]});
    while (j < m) out.push_back({Op::insert, b[j++]});
    return out;
}

TEST(CorrectionDiffTest, SkippingTheCommonPrefixChangesNoOutput) {
    // The fixed seed keeps failures reproducible. A three-letter alphabet makes matches and ties
    // common, lengths run from 0 to 7, and even rounds give b the first half of a as its prefix.
    std::mt19937 random(7);
    auto tokens = [&](std::size_t count) {
        std::vector<std::string> t;
        for (std::size_t k = 0; k < count; ++k)
            t.push_back(std::string(1, static_cast<char>('a' + random() % 3)));
        return t;
    };
    for (int round = 0; round < 2000; ++round) {
        auto a = tokens(random() % 8);
        auto b = tokens(random() % 8);
        if (round % 2 == 0) b.insert(b.begin(), a.begin(), a.begin() + static_cast<long>(a.size() / 2));
        ASSERT_EQ(CorrectionDiff::lcsSpans(a, b), fullTableSpans(a, b)) << round;
    }
}

TEST(CorrectionDiffTest, TextsWhoseTableWouldPassTheBoundAreNotCompared) {
    struct Case {
        std::size_t sharedPrefix;
        std::size_t originalTail;
        std::size_t correctedTail;
        bool compared;
    };
    // The table has (n+1)(m+1) cells for tails of n and m tokens. 1999 and 1999 give 2000 × 2000,
    // at the bound. 2000 and 1999 give 2001 × 2000, and 0 and maxCells give maxCells + 1, both
    // over it. A shared prefix adds no cells.
    const Case cases[] = {
        {0, 1999, 1999, true},  // 2000 x 2000 cells: exactly the bound
        {0, 2000, 1999, false},      {0, 20000, 20000, false}, {0, 0, CorrectionDiff::maxCells, false},
        {100000, 10, 10, true},  // only the part after the common prefix needs a table
        {100000, 2000, 2000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sharedPrefix) + " + " + std::to_string(c.originalTail) + " / " +
                     std::to_string(c.correctedTail));
        std::vector<std::string> original(c.sharedPrefix, "same");
        std::vector<std::string> corrected = original;
        for (std::size_t i = 0; i < c.originalTail; ++i) original.push_back("a" + std::to_string(i));
        for (std::size_t i = 0; i < c.correctedTail; ++i) corrected.push_back("b" + std::to_string(i));
        const auto spans = CorrectionDiff::lcsSpans(original, corrected);
        ASSERT_EQ(spans.has_value(), c.compared);
        if (spans) {
            // Every tail token is distinct, so a compared result has one equal span per prefix
            // token and one delete or insert per tail token.
            EXPECT_EQ(spans->size(), c.sharedPrefix + c.originalTail + c.correctedTail);
        }
    }
}

TEST(CorrectionDiffTest, TextThatIsNotUtf8CannotBeEncoded) {
    // The -> puts compute and jsonString in one expression, so the throw may come from either.
    EXPECT_ANY_THROW(CorrectionDiff::compute("ok", std::string("o\xFFk"))->jsonString());
}

}  // namespace
}  // namespace tellwick
