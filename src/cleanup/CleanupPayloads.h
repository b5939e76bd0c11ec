#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tellwick {

// The JSON objects of the cleanup answer. Each decode never throws: nothing when the text is not
// a JSON object with the required keys as strings; other keys are ignored.
struct TokenPayload {
    std::string text;
    bool operator==(const TokenPayload&) const = default;
    static std::optional<TokenPayload> decode(std::string_view json);
};

struct DonePayload {
    std::string version;
    bool operator==(const DonePayload&) const = default;
    static std::optional<DonePayload> decode(std::string_view json);
};

struct ErrorPayload {
    std::string code;
    std::string message;
    bool operator==(const ErrorPayload&) const = default;
    static std::optional<ErrorPayload> decode(std::string_view json);
};

// The body of an HTTP answer other than 200: {"error":{"code":…,"message":…}}.
struct ProxyHTTPErrorEnvelope {
    struct Body {
        std::string code;
        std::string message;
        bool operator==(const Body&) const = default;
    };
    Body error;
    bool operator==(const ProxyHTTPErrorEnvelope&) const = default;
    static std::optional<ProxyHTTPErrorEnvelope> decode(std::string_view json);
};

}  // namespace tellwick
