#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tellwick {

// Splits a byte stream that arrives in arbitrary pieces into lines at LF, CR or CRLF (one break),
// each decoded as UTF-8 with invalid sequences replaced by U+FFFD. A line's bytes are kept until
// its break arrives, so a character or a CRLF split between pieces survives. A line longer than
// `maxLineBytes` (its break excluded) is never kept: the reading stops at the first byte past the
// limit and `overflowed()` says so, so a peer that never sends a line end cannot grow the buffer.
class LineReader {
  public:
    // Called for each line; returning false stops the reading.
    using OnLine = std::function<bool(const std::string&)>;

    static constexpr std::size_t kDefaultMaxLineBytes = std::size_t{1} << 20;

    explicit LineReader(std::size_t maxLineBytes = kDefaultMaxLineBytes) : maxLineBytes_(maxLineBytes) {}

    // False when onLine asked to stop or a line went over the limit.
    bool feed(std::string_view bytes, const OnLine& onLine);
    // At the end of the bytes: delivers a last line that had no break.
    bool finish(const OnLine& onLine);

    // A line went over the limit; nothing is delivered after that.
    bool overflowed() const { return overflowed_; }
    std::size_t maxLineBytes() const { return maxLineBytes_; }

  private:
    bool deliver(const OnLine& onLine);
    // Appends to the line being assembled; false (and overflowed) past the limit.
    bool keep(std::string_view bytes);

    std::size_t maxLineBytes_;
    std::string line_;
    bool afterCR_ = false;
    bool overflowed_ = false;
};

}  // namespace tellwick
