#pragma once

#include <string>
#include <variant>

#include "foundation/TWXError.h"

namespace tellwick {

// What the cleanup client yields: tokens, then at most one done or error.
struct CleanupEvent {
    struct Token {
        std::string text;
        bool operator==(const Token&) const = default;
    };
    struct Done {
        std::string fullText;
        bool operator==(const Done&) const = default;
    };
    struct Error {
        TWXError error;
        bool operator==(const Error&) const = default;
    };

    std::variant<Token, Done, Error> value;
    bool operator==(const CleanupEvent&) const = default;
};

}  // namespace tellwick
