/*
 * Builds a string of exactly `length` code points by cycling through a fixed list of multilingual
 * words joined by single spaces, then padding with "a" for whatever the last whole word could not
 * fill.
 */
#pragma once

#include <cstddef>
#include <iterator>
#include <string>

// `length` characters (code points): accents, CJK, Cyrillic, Greek, emoji, punctuation, no line
// breaks.
inline std::string mixedText(std::size_t length = 500) {
    const std::string words[] = {"Grüße",  "aus",    "Zürich",   "—",    "naïve",  "café",   "déjà",   "vu",
                                 "你好",   "世界",   "数据",     "很好", "我们",   "明天",   "见面",   "😀",
                                 "👍",      "ñandú",  "“quoted”", "Øre",  "straße", "façade", "日本語", "入力",
                                 "テスト", "Ελλάδα", "Москва",   "€5",   "½",      "✓"};
    std::string text;
    std::size_t count = 0, i = 0;
    while (true) {
        const std::string& w = words[i++ % std::size(words)];
        const std::string piece = (text.empty() ? "" : " ") + w;
        std::size_t pieceCount = 0;
        // Counts code points by counting every byte that is not a UTF-8 continuation byte (top
        // bits 10), so "ü" (two bytes) counts once.
        for (unsigned char c : piece) pieceCount += (c & 0xC0) != 0x80;
        // A word that would overshoot is never cut, which keeps the text valid UTF-8; with length
        // 0 the first word already overshoots and the result is empty.
        if (count + pieceCount > length) break;
        text += piece;
        count += pieceCount;
    }
    while (count < length) {
        text += "a";
        ++count;
    }
    return text;
}
