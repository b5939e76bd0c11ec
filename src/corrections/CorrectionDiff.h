#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tellwick {

// A token-level difference between an inserted text and the user's correction of it, stored as
// JSON with every correction. Tokens are words, single whitespace characters and single CJK
// characters; the walk over the longest common subsequence puts a deletion before an insertion
// on a tie, so a replaced word reads as "delete old, insert new".
struct CorrectionDiff {
    enum class Op {
        equal,   // "equal": in both texts
        insert,  // "insert": only in the corrected text
        remove,  // "delete": only in the original text
    };

    struct Span {
        Op op;
        std::string text;
        bool operator==(const Span&) const = default;
    };

    static constexpr std::string_view tokenLcsV1 = "token-lcs-v1";

    std::vector<Span> spans;  // no two neighbours share an op
    std::string algorithm{tokenLcsV1};

    bool operator==(const CorrectionDiff&) const = default;

    static std::string_view rawValue(Op op);

    // The comparison table of two long texts grows with the product of their lengths (20,000
    // tokens a side is 800 MB): past this many cells (8 to 16 MB) the texts are not compared.
    static constexpr std::size_t maxCells = 4'000'000;

    // Nothing when the texts are too long to compare.
    static std::optional<CorrectionDiff> compute(std::string_view original, std::string_view corrected);
    static std::vector<std::string> tokenize(std::string_view text);
    // Whether any code point of the character lies in the CJK blocks the tokenizer splits.
    static bool containsCJK(std::string_view character);
    // One span per token, unmerged; nothing when the table past the common prefix would hold
    // more than maxCells cells.
    static std::optional<std::vector<Span>> lcsSpans(const std::vector<std::string>& original,
                                                     const std::vector<std::string>& corrected);

    // {"algorithm":"token-lcs-v1","spans":[{"op":"equal","text":"…"},…]}: sorted keys, no
    // whitespace, UTF-8 as is. Throws the JSON writer's error for text that is not valid UTF-8.
    std::string jsonString() const;
};

}  // namespace tellwick
