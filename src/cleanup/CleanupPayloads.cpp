/*
 * Decodes the cleanup stream's JSON payloads without exceptions. Each decode parses the text as an
 * object, then reads string fields through the shared helpers. Any unparsable, missing or mistyped
 * piece yields nothing. Error messages, from stream events and from HTTP error envelopes alike,
 * pass through the secret scrubber before they are returned.
 */
#include "cleanup/CleanupPayloads.h"

#include <nlohmann/json.hpp>

#include "net/SecretScrubber.h"

namespace tellwick {
namespace {

using json = nlohmann::json;

std::optional<json> object(std::string_view text) {
    // With allow_exceptions false, a parse failure gives a discarded value instead of a throw,
    // which the next line checks. A top-level array or number is rejected too.
    json parsed = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

// Gives nothing when the key is absent or holds a non-string: {"text":5} gives nothing, not "5".
std::optional<std::string> string(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// The message is logged and shown: whatever secret a server echoes in it is replaced here.
std::optional<ErrorPayload> codeAndMessage(const json& object) {
    auto code = string(object, "code");
    auto message = string(object, "message");
    if (!code || !message) return std::nullopt;
    return ErrorPayload{std::move(*code), SecretScrubber::scrubbed(*message)};
}

}  // namespace

std::optional<TokenPayload> TokenPayload::decode(std::string_view text) {
    const auto parsed = object(text);
    if (!parsed) return std::nullopt;
    auto value = string(*parsed, "text");
    if (!value) return std::nullopt;
    return TokenPayload{std::move(*value)};
}

std::optional<DonePayload> DonePayload::decode(std::string_view text) {
    const auto parsed = object(text);
    if (!parsed) return std::nullopt;
    // Only the version is read here; the full text comes from the tokens the caller accumulated.
    auto version = string(*parsed, "version");
    if (!version) return std::nullopt;
    return DonePayload{std::move(*version)};
}

std::optional<ErrorPayload> ErrorPayload::decode(std::string_view text) {
    const auto parsed = object(text);
    if (!parsed) return std::nullopt;
    return codeAndMessage(*parsed);
}

std::optional<ProxyHTTPErrorEnvelope> ProxyHTTPErrorEnvelope::decode(std::string_view text) {
    const auto parsed = object(text);
    if (!parsed) return std::nullopt;
    // The code and message sit one level down, under "error"; a non-object there fails the whole
    // decode.
    const auto body = parsed->find("error");
    if (body == parsed->end() || !body->is_object()) return std::nullopt;
    auto fields = codeAndMessage(*body);
    if (!fields) return std::nullopt;
    return ProxyHTTPErrorEnvelope{Body{std::move(fields->code), std::move(fields->message)}};
}

}  // namespace tellwick
