#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tellwick {

// A frame the recognition server sends as a WebSocket text message.
struct ASRServerFrame {
    struct Partial {
        std::string text;
        std::optional<std::string> language;
        bool operator==(const Partial&) const = default;
    };
    struct Final {
        std::string text;
        std::optional<std::string> language;
        bool operator==(const Final&) const = default;
    };
    struct Error {
        std::string code;
        std::string message;
        bool operator==(const Error&) const = default;
    };
    struct Done {
        bool operator==(const Done&) const = default;
    };

    std::variant<Partial, Final, Error, Done> value;

    bool operator==(const ASRServerFrame&) const = default;

    // Why a text could not be decoded. The description never quotes the input beyond the
    // frame's type text: a frame can carry dictated words.
    struct DecodeFailure {
        std::string description;
        bool operator==(const DecodeFailure&) const = default;
    };

    // Never throws.
    static std::variant<ASRServerFrame, DecodeFailure> decode(std::string_view text);
};

}  // namespace tellwick
