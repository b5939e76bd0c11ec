#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tellwick {

// Splits a byte stream that arrives in arbitrary pieces into lines at LF, CR or CRLF (one break),
// each decoded as UTF-8 with invalid sequences replaced by U+FFFD. A line's bytes are kept until
// its break arrives, so a character or a CRLF split between pieces survives.
class LineReader {
  public:
    // Called for each line; returning false stops the reading.
    using OnLine = std::function<bool(const std::string&)>;

    // False when onLine asked to stop.
    bool feed(std::string_view bytes, const OnLine& onLine);
    // At the end of the bytes: delivers a last line that had no break.
    bool finish(const OnLine& onLine);

  private:
    bool deliver(const OnLine& onLine);

    std::string line_;
    bool afterCR_ = false;
};

}  // namespace tellwick
