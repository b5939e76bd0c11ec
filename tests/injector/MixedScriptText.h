/*
 * Builds a test string of exactly the requested number of code points from a fixed list of
 * mixed-script words, joined by single spaces and padded with ASCII 'a' at the end. Code points
 * are counted as UTF-8 lead bytes.
 */
#pragma once

#include <cstddef>
#include <iterator>
#include <string>

namespace tellwick::testing {

// Exactly `codePoints` code points of words in turn from ASCII, accented Latin, CJK, Cyrillic,
// Hebrew, Arabic, and emoji joined by ZWJ and flags: far more characters than a layout has or
// than there are spare keycodes, no line breaks.
inline std::string mixedScriptText(std::size_t codePoints) {
    static const char* const words[] = {"Grüße",
                                        "aus",
                                        "Zürich",
                                        "naïve",
                                        "déjà",
                                        "œuvre",
                                        "你好",
                                        "世界",
                                        "日本語",
                                        "入力",
                                        "Привет",
                                        "мир",
                                        "שלום",
                                        "עולם",
                                        "مرحبا",
                                        "بالعالم",
                                        "👨‍👩‍👧",
                                        "👩🏽‍💻",
                                        "🇩🇪",
                                        "🇯🇵",
                                        "plain",
                                        "words",
                                        "façade",
                                        "ñandú",
                                        "Ελλάδα",
                                        "€5",
                                        "—",
                                        "“ok”",
                                        "½",
                                        "✓"};
    std::string text;
    std::size_t count = 0;
    for (std::size_t i = 0;; ++i) {
        // Stepping the index by 7 over the 30 words, which share no factor, visits every word once
        // before any repeats.
        const std::string piece = (text.empty() ? "" : " ") + std::string(words[(i * 7) % std::size(words)]);
        std::size_t pieceCount = 0;
        // Counts every byte that is not a continuation byte (10xxxxxx). For example, "Grüße" is 7
        // bytes but 5 code points.
        for (const unsigned char c : piece) pieceCount += (c & 0xC0) != 0x80;
        // Stops at the first word that would overshoot. For a request of 3, "Grüße" (5) already
        // does, so the text ends up as "aaa".
        if (count + pieceCount > codePoints) break;
        text += piece;
        count += pieceCount;
    }
    // Each 'a' is one byte and one code point, which makes the total exact. The padding follows
    // the last word with no space between them.
    text.append(codePoints - count, 'a');
    return text;
}

}  // namespace tellwick::testing
