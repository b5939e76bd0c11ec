/*
 * Turns one text message from the recognition server into a typed frame, or a failure description,
 * without throwing. The parse runs with exceptions off, then the type field decides which other
 * fields are required. Error messages pass through the secret scrubber before they are kept.
 */
#include "recognition/ASRServerFrame.h"

#include <nlohmann/json.hpp>

#include "net/SecretScrubber.h"

namespace tellwick {
namespace {

using json = nlohmann::json;
using Failure = ASRServerFrame::DecodeFailure;

// A key set to null counts as missing. On failure the reason goes into failure and nothing is
// returned; for example, {"type":3} gives Key "type" is not a string.
std::optional<std::string> requiredString(const json& object, const char* key, std::string& failure) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        failure = std::string("Missing key \"") + key + "\"";
        return std::nullopt;
    }
    if (!found->is_string()) {
        failure = std::string("Key \"") + key + "\" is not a string";
        return std::nullopt;
    }
    return found->get<std::string>();
}

}  // namespace

std::variant<ASRServerFrame, Failure> ASRServerFrame::decode(std::string_view text) {
    // With exceptions off, malformed text yields a discarded value instead of a throw.
    const json object = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (object.is_discarded()) return Failure{"Not a JSON text"};
    if (!object.is_object()) return Failure{"Not a JSON object"};

    std::string failure;
    const auto type = requiredString(object, "type", failure);
    if (!type) return Failure{failure};

    if (*type == "partial" || *type == "final") {
        const auto frameText = requiredString(object, "text", failure);
        if (!frameText) return Failure{failure};
        std::optional<std::string> language;
        const auto found = object.find("language");
        // language is optional: when absent or null it stays empty, but any other non-string value
        // fails the whole frame.
        if (found != object.end() && !found->is_null()) {
            if (!found->is_string()) return Failure{"Key \"language\" is not a string"};
            language = found->get<std::string>();
        }
        if (*type == "partial") return ASRServerFrame{Partial{*frameText, language}};
        return ASRServerFrame{Final{*frameText, language}};
    }
    // done needs no other fields. Extra keys are ignored for every type.
    if (*type == "done") return ASRServerFrame{Done{}};
    if (*type == "error") {
        const auto code = requiredString(object, "code", failure);
        if (!code) return Failure{failure};
        const auto message = requiredString(object, "message", failure);
        if (!message) return Failure{failure};
        // The message is shown and may echo what the server was sent.
        return ASRServerFrame{Error{*code, SecretScrubber::scrubbed(*message)}};
    }
    // The type text is the only part of the input a failure quotes.
    return Failure{"Unknown ASR frame type: " + *type};
}

}  // namespace tellwick
