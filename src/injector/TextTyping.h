#pragma once

#include <stop_token>
#include <string>
#include <string_view>

namespace tellwick {

// What became of one text given to a `TextTyping`.
struct TypingOutcome {
    enum class State {
        // Every character was typed.
        typed,
        // Nothing was typed (no display, a stop request, or a target the text cannot be typed into
        // without risking wrong characters).
        refused,
        // The target stopped taking keys part-way: what was typed before is all it gets.
        stopped,
        // Another client took the keyboard (a password prompt): no key went out once it held it,
        // and what was typed before is all the target gets.
        keyboardTaken,
    };
    State state = State::typed;
    // Why it was refused or stopped.
    std::string detail;

    bool operator==(const TypingOutcome&) const = default;
};

// Types text into whatever has keyboard focus. Once started, a text is typed to its end, or until
// the target stops taking keys or another client takes the keyboard (every key pressed is
// released, and the keyboard is put back as far as the target's unread keys allow), so a stop
// request is only looked at before the first key.
class TextTyping {
  public:
    virtual ~TextTyping() = default;
    virtual TypingOutcome type(std::string_view text, std::stop_token stop) = 0;
};

}  // namespace tellwick
