/*
 * Builds the token diff stored with each correction. tokenize cuts each text into words, single
 * whitespace characters and single CJK characters. lcsSpans compares the tokens by their NFC forms
 * through a longest-common-subsequence table and emits one span per token. compute then merges
 * neighbouring spans that share an op. Equal spans carry the original's token as written, so
 * canonically equal spellings match but keep the original bytes.
 */
#include "corrections/CorrectionDiff.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "text/Unicode.h"

namespace tellwick {

std::string_view CorrectionDiff::rawValue(Op op) {
    switch (op) {
        case Op::equal:
            return "equal";
        case Op::insert:
            return "insert";
        case Op::remove:
            return "delete";
    }
    return "equal";
}

bool CorrectionDiff::containsCJK(std::string_view character) {
    for (const char32_t cp : unicode::codePoints(character)) {
        // The four ranges are the CJK Symbols and Punctuation, CJK Extension A, CJK Unified
        // Ideographs and CJK Compatibility Ideographs blocks.
        if ((cp >= 0x3000 && cp <= 0x303F) || (cp >= 0x3400 && cp <= 0x4DBF) ||
            (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF)) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> CorrectionDiff::tokenize(std::string_view text) {
    std::vector<std::string> tokens;
    std::string word;
    for (auto& character : unicode::graphemes(text)) {
        // Each whitespace or CJK grapheme closes the pending word and stands as its own token, so
        // "a  b" gives "a", " ", " ", "b"; an empty text gives no tokens.
        if (unicode::isWhitespaceCharacter(character) || containsCJK(character)) {
            if (!word.empty()) tokens.push_back(std::move(word));
            word.clear();
            tokens.push_back(std::move(character));
        } else {
            word += character;
        }
    }
    if (!word.empty()) tokens.push_back(std::move(word));
    return tokens;
}

namespace {

using Span = CorrectionDiff::Span;
using Op = CorrectionDiff::Op;

// The table is only as wide as the part after the common prefix: the walk takes equal tokens
// greedily, so the prefix always comes out as "equal" whatever the table says about it, and
// cutting it changes no output. (Cutting a common suffix would: it shifts the tie-breaks.)
// Cells hold LCS lengths, which never exceed the shorter side, so 16 bits mostly suffice.
template <typename Cell>
void walk(const std::vector<std::string>& a, const std::vector<std::string>& b,
          const std::vector<std::string>& keyA, const std::vector<std::string>& keyB, std::size_t from,
          std::vector<Span>& out) {
    const std::size_t n = a.size() - from;
    const std::size_t m = b.size() - from;
    const std::size_t stride = m + 1;
    // Cell (i, j) holds the LCS length of the token tails starting at i and j; the extra last row
    // and column stay zero for an empty tail.
    std::vector<Cell> table((n + 1) * stride, 0);
    auto at = [&](std::size_t i, std::size_t j) -> Cell& { return table[i * stride + j]; };
    // Filled from the bottom-right so the right, lower and diagonal cells are always ready. For
    // tails "x y" against "y", cell (1,0) is 1 and cell (0,0) is max(1, 0) = 1.
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            at(i, j) = keyA[from + i] == keyB[from + j] ? static_cast<Cell>(at(i + 1, j + 1) + 1)
                                                        : std::max(at(i + 1, j), at(i, j + 1));
        }
    }
    std::size_t i = 0;
    std::size_t j = 0;
    // An insert is taken only when skipping the corrected token keeps strictly more common tokens,
    // so a tie removes first. In the "x y" against "y" example, (1,0) = 1 is not below (0,1) = 0,
    // so "x" is removed and then "y" is equal.
    while (i < n && j < m) {
        if (keyA[from + i] == keyB[from + j]) {
            out.push_back({Op::equal, a[from + i]});
            ++i;
            ++j;
        } else if (at(i + 1, j) < at(i, j + 1)) {
            out.push_back({Op::insert, b[from + j]});
            ++j;
        } else {
            out.push_back({Op::remove, a[from + i]});
            ++i;
        }
    }
    // Once one side runs out, the other's remainder is all removals or all insertions; at most one
    // of these two loops does anything.
    for (; i < n; ++i) out.push_back({Op::remove, a[from + i]});
    for (; j < m; ++j) out.push_back({Op::insert, b[from + j]});
}

std::vector<std::string> keys(const std::vector<std::string>& tokens) {
    std::vector<std::string> out;
    out.reserve(tokens.size());
    for (const auto& token : tokens) out.push_back(unicode::nfc(token));
    return out;
}

}  // namespace

std::optional<std::vector<Span>> CorrectionDiff::lcsSpans(const std::vector<std::string>& original,
                                                          const std::vector<std::string>& corrected) {
    const auto keyA = keys(original);
    const auto keyB = keys(corrected);
    std::size_t prefix = 0;
    while (prefix < keyA.size() && prefix < keyB.size() && keyA[prefix] == keyB[prefix]) ++prefix;
    // Both counts are at least 1, so the division is defined and the product is never formed. With
    // 2,001 rows and 2,001 columns, 4,000,000 / 2,001 = 1,999 < 2,001, so the texts are refused.
    const std::size_t rows = original.size() - prefix + 1;
    const std::size_t columns = corrected.size() - prefix + 1;
    if (rows > maxCells / columns) return std::nullopt;

    std::vector<Span> spans;
    spans.reserve(original.size() + corrected.size());
    for (std::size_t i = 0; i < prefix; ++i) spans.push_back({Op::equal, original[i]});
    const std::size_t shorter = std::min(original.size(), corrected.size()) - prefix;
    // Cells never exceed the shorter tail, so below 65,535 tokens the 16-bit cells cannot
    // overflow, even after adding 1.
    if (shorter < std::numeric_limits<std::uint16_t>::max()) {
        walk<std::uint16_t>(original, corrected, keyA, keyB, prefix, spans);
    } else {
        walk<std::uint32_t>(original, corrected, keyA, keyB, prefix, spans);
    }
    return spans;
}

std::optional<CorrectionDiff> CorrectionDiff::compute(std::string_view original, std::string_view corrected) {
    auto spans = lcsSpans(tokenize(original), tokenize(corrected));
    if (!spans) return std::nullopt;
    CorrectionDiff diff;
    // "a b" corrected to "a c" gives equal "a", equal " ", remove "b", insert "c", which merges
    // into equal "a ", remove "b", insert "c".
    for (auto& span : *spans) {
        if (!diff.spans.empty() && diff.spans.back().op == span.op) {
            diff.spans.back().text += span.text;
        } else {
            diff.spans.push_back(std::move(span));
        }
    }
    return diff;
}

std::string CorrectionDiff::jsonString() const {
    // nlohmann's objects keep their keys sorted, which gives exactly the stored member order.
    nlohmann::json spansJson = nlohmann::json::array();
    for (const auto& span : spans) {
        spansJson.push_back({{"op", rawValue(span.op)}, {"text", span.text}});
    }
    const nlohmann::json json = {{"algorithm", algorithm}, {"spans", std::move(spansJson)}};
    return json.dump();
}

}  // namespace tellwick
