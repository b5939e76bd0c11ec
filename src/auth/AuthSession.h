#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tellwick {

// Seconds between 1970-01-01 and 2001-01-01 00:00:00 UTC: the stored session counts its expiry
// from the later date.
inline constexpr double kReferenceDateSince1970 = 978307200.0;

// Seconds since 2001-01-01 00:00:00 UTC for a time given in seconds since 1970.
inline double secondsSinceReferenceDate(double secondsSince1970) {
    return secondsSince1970 - kReferenceDateSince1970;
}

// One signed-in user. Tokens are secrets: never log a session or its stored form.
struct AuthSession {
    std::string accessToken;
    std::string refreshToken;
    // Seconds since 2001-01-01 00:00:00 UTC, with fraction. Kept in the stored form's own unit so
    // that saving and loading give back the very same double.
    double expiresAt = 0;
    std::string email;

    bool operator==(const AuthSession&) const = default;
};

// A stored session that cannot be read. Its message never quotes the stored bytes.
class SessionDecodeError : public std::runtime_error {
  public:
    explicit SessionDecodeError(const std::string& reason)
        : std::runtime_error("stored session unreadable: " + reason) {}
};

// A session whose texts cannot be written as JSON (not UTF-8). Its message never quotes them.
class SessionEncodeError : public std::runtime_error {
  public:
    SessionEncodeError() : std::runtime_error("session could not be written as JSON") {}
};

// The stored form: one compact JSON object with "accessToken", "refreshToken", "expiresAt" and "email".
std::string encodeSession(const AuthSession& session);
// Reads the stored form: all four members with their types, in any order, extra members ignored.
// Throws SessionDecodeError.
AuthSession decodeSession(std::string_view stored);

}  // namespace tellwick
