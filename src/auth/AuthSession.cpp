/*
 * Converts a session to and from its stored JSON text. Decoding checks every member's presence and
 * type and names only the member at fault, never the stored content.
 */
#include "auth/AuthSession.h"

#include <nlohmann/json.hpp>

namespace tellwick {

std::string encodeSession(const AuthSession& session) {
    nlohmann::json object = {
        {"accessToken", session.accessToken},
        {"refreshToken", session.refreshToken},
        {"expiresAt", session.expiresAt},
        {"email", session.email},
    };
    try {
        return object.dump();
    } catch (const nlohmann::json::exception&) {
        // The library's message would name the offending byte of a token.
        throw SessionEncodeError();
    }
}

AuthSession decodeSession(std::string_view stored) {
    // Parsing without exceptions gives a discarded value on bad input instead of a parser message
    // that could quote the bytes.
    const auto object = nlohmann::json::parse(stored, nullptr, /*allow_exceptions=*/false);
    if (object.is_discarded()) throw SessionDecodeError("not valid JSON");
    if (!object.is_object()) throw SessionDecodeError("not a JSON object");

    // Returns the named member as text, or throws naming the member if it is absent or not a
    // string.
    const auto text = [&](const char* name) {
        const auto member = object.find(name);
        if (member == object.end()) throw SessionDecodeError(std::string("missing \"") + name + "\"");
        if (!member->is_string()) throw SessionDecodeError(std::string("\"") + name + "\" is not a string");
        return member->get<std::string>();
    };
    AuthSession session;
    session.accessToken = text("accessToken");
    session.refreshToken = text("refreshToken");
    const auto expiresAt = object.find("expiresAt");
    if (expiresAt == object.end()) throw SessionDecodeError("missing \"expiresAt\"");
    if (!expiresAt->is_number()) throw SessionDecodeError("\"expiresAt\" is not a number");
    // Any JSON number is accepted, integer or not, and read as a double.
    session.expiresAt = expiresAt->get<double>();
    session.email = text("email");
    return session;
}

}  // namespace tellwick
