/*
 * feed scans each piece for CR and LF, gathers the partial line through keep and hands each
 * complete line to the callback through deliver. finish hands over whatever is left at the end.
 */
#include "cleanup/LineReader.h"

#include "text/Unicode.h"

namespace tellwick {

bool LineReader::feed(std::string_view bytes, const OnLine& onLine) {
    if (overflowed_) return false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\n' && c != '\r') {
            afterCR_ = false;
            continue;
        }
        // Skips the LF only when nothing came since the CR. A piece ending "a\r" followed by a
        // piece "\nb" yields "a" and later "b", with no empty line between them.
        if (c == '\n' && afterCR_ && i == start && line_.empty()) {
            // The LF of a CRLF whose CR ended the previous line.
            afterCR_ = false;
            start = i + 1;
            continue;
        }
        if (!keep(bytes.substr(start, i - start))) return false;
        start = i + 1;
        afterCR_ = c == '\r';
        if (!deliver(onLine)) return false;
    }
    return keep(bytes.substr(start));
}

bool LineReader::finish(const OnLine& onLine) {
    afterCR_ = false;
    if (overflowed_) return false;
    if (line_.empty()) return true;
    return deliver(onLine);
}

bool LineReader::keep(std::string_view bytes) {
    // Written as a subtraction so the check cannot overflow. line_ never exceeds the limit, so the
    // difference is never negative.
    if (bytes.size() > maxLineBytes_ - line_.size()) {
        overflowed_ = true;
        line_.clear();
        // Also releases the buffer's memory, since nothing is delivered after an overflow.
        line_.shrink_to_fit();
        return false;
    }
    line_.append(bytes);
    return true;
}

bool LineReader::deliver(const OnLine& onLine) {
    const auto line = unicode::toUtf8(unicode::codePoints(line_));
    // Cleared before the callback, so the next line starts empty even when the callback stops the
    // reading.
    line_.clear();
    return onLine(line);
}

}  // namespace tellwick
