/*
 * Builds the TWXError for each way a cleanup request can fail. Each one pairs an error code, a
 * sentence for the user and a detail for the log. Server codes map onto specific client codes.
 * Decode, framing and HTTP problems all become cleanupFailed with one of a few shared sentences,
 * and transport failures become networkUnreachable. Details carry sizes, counts and codes rather
 * than response text.
 */
#include "cleanup/CleanupErrors.h"

#include "foundation/AccessTokenProvider.h"
#include "net/HttpTransport.h"

namespace tellwick::CleanupErrors {
namespace {

// One user sentence shared by the non-HTTP and unparsed-HTTP cases, so both read the same to the
// user.
constexpr const char* kServiceProblem = "The cleanup service had a problem. Please try again.";

}  // namespace

// Any server code other than the three listed falls back to cleanupFailed: "upstream_timeout"
// gives cleanupTimeout, "unauthorized" gives sessionExpired, and "bad_input" stays cleanupFailed.
// The server's message becomes the user sentence unchanged.
TWXError cleanupError(const std::string& serverCode, const std::string& message) {
    TWXError::Code code = TWXError::Code::cleanupFailed;
    if (serverCode == "upstream_timeout") {
        code = TWXError::Code::cleanupTimeout;
    } else if (serverCode == "quota_exceeded") {
        code = TWXError::Code::quotaExceeded;
    } else if (serverCode == "unauthorized") {
        code = TWXError::Code::sessionExpired;
    }
    return TWXError(code, message, "cleanup server: code=" + serverCode);
}

TWXError unreadablePayload(std::size_t rawBytes) {
    return TWXError(TWXError::Code::cleanupFailed,
                    "Cleanup produced an unreadable response. Please try again.",
                    "cleanup: SSE JSON decode failed for raw=(" + std::to_string(rawBytes) + " bytes)");
}

TWXError lineTooLong(std::size_t limitBytes) {
    return TWXError(TWXError::Code::cleanupFailed,
                    "Cleanup produced an unreadable response. Please try again.",
                    "cleanup: SSE line longer than " + std::to_string(limitBytes) + " bytes");
}

TWXError endedWithoutDone(std::size_t characters) {
    return TWXError(
        TWXError::Code::cleanupFailed, "Cleanup ended unexpectedly. Please try again.",
        "cleanup: stream closed without done/error (got " + std::to_string(characters) + " chars)");
}

TWXError nonHTTPResponse() {
    return TWXError(TWXError::Code::cleanupFailed, kServiceProblem, "cleanup: non-HTTP response");
}

TWXError unparsedHTTPError(int status) {
    return TWXError(TWXError::Code::cleanupFailed, kServiceProblem,
                    "cleanup HTTP " + std::to_string(status) + ", unparsed body");
}

// The detail joins the transport's domain, numeric code and description, with an em dash before
// the description.
TWXError transport(const TransportError& error) {
    return TWXError(TWXError::Code::networkUnreachable, "Couldn't reach the cleanup service.",
                    "cleanup transport error: " + error.domain + " " + std::to_string(error.code) +
                        " \u2014 " + error.description);
}

// Delegates to the shared token-provider helper, passing only the prefix that the detail should
// start with.
TWXError tokenProvider(std::exception_ptr failure) {
    return tokenProviderFailure(std::move(failure), "cleanup: token provider error: ");
}

}  // namespace tellwick::CleanupErrors
