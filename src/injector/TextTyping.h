#pragma once

#include <stop_token>
#include <string_view>

namespace tellwick {

// Types text into whatever has keyboard focus. Once started, a text is typed to its end (every
// key pressed is released and any keyboard change is undone), so a stop request is only looked
// at before the first key. Failures are logged; nothing is reported back.
class TextTyping {
  public:
    virtual ~TextTyping() = default;
    virtual void type(std::string_view text, std::stop_token stop) = 0;
};

}  // namespace tellwick
