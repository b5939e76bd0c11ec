#include "auth/linux/CurlSupabaseAuthAPI.h"

#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "auth/OTPErrorMapper.h"
#include "foundation/Log.h"
#include "net/SecretScrubber.h"

namespace tellwick {
namespace {

using nlohmann::json;

// A token goes into an "Authorization" header and a URL query. Far above any token the service
// issues, far below what would weigh on memory or on a header line.
constexpr std::size_t kMaxTokenBytes = 16 * 1024;
// More than any answer of the service; the rest of a longer body is not read.
constexpr std::size_t kMaxBodyBytes = std::size_t{1} << 20;

// Why a token from the service cannot be used, or nothing when it can: it must be a non-empty run
// of visible ASCII characters (no blank, no control character such as CR or LF), so that it fits
// a header line and a query as it is.
std::optional<std::string> tokenFault(std::string_view token) {
    if (token.empty()) return "is empty";
    if (token.size() > kMaxTokenBytes) return fmt::format("is longer than {} bytes", kMaxTokenBytes);
    for (const char c : token) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) return "holds a character other than visible ASCII";
    }
    return std::nullopt;
}

// Compact, keys in ascending order (the library's objects are sorted), "/" written as "\/".
std::string requestBody(const json& members) {
    std::string text;
    try {
        text = members.dump();
    } catch (const json::exception&) {
        // The library's message would quote a byte of the code or the token.
        throw std::runtime_error("request body could not be written as JSON");
    }
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

struct TokenResponse {
    std::string accessToken;
    std::string refreshToken;
    double expiresIn = 0;
    std::optional<std::string> email;
};

// Nothing when the body is not a token response; never throws.
std::optional<TokenResponse> decodeTokenResponse(std::string_view body) {
    const auto object = json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    const auto access = object.find("access_token");
    const auto refresh = object.find("refresh_token");
    const auto expires = object.find("expires_in");
    if (access == object.end() || !access->is_string()) return std::nullopt;
    if (refresh == object.end() || !refresh->is_string()) return std::nullopt;
    if (expires == object.end() || !expires->is_number()) return std::nullopt;
    TokenResponse response;
    response.accessToken = access->get<std::string>();
    response.refreshToken = refresh->get<std::string>();
    if (expires->is_number_float()) {
        // A whole number written with a fraction still counts as an integer.
        const double value = expires->get<double>();
        if (!std::isfinite(value) || std::trunc(value) != value) return std::nullopt;
        response.expiresIn = value;
    } else if (expires->is_number_unsigned()) {
        response.expiresIn = static_cast<double>(expires->get<std::uint64_t>());
    } else {
        response.expiresIn = static_cast<double>(expires->get<std::int64_t>());
    }
    const auto user = object.find("user");
    if (user != object.end() && !user->is_null()) {
        if (!user->is_object()) return std::nullopt;
        const auto email = user->find("email");
        if (email != user->end() && !email->is_null()) {
            if (!email->is_string()) return std::nullopt;
            response.email = email->get<std::string>();
        }
    }
    return response;
}

}  // namespace

CurlSupabaseAuthAPI::CurlSupabaseAuthAPI(std::shared_ptr<HttpTransport> http, WallClock now, Options options)
    : http_(std::move(http)), now_(std::move(now)), options_(std::move(options)) {}

std::optional<std::string> CurlSupabaseAuthAPI::serverMessage(std::string_view body) {
    const auto object = json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    for (const char* name : {"error_description", "msg", "message", "error"}) {
        const auto member = object.find(name);
        if (member != object.end() && member->is_string() && !member->get_ref<const std::string&>().empty()) {
            return member->get<std::string>();
        }
    }
    return std::nullopt;
}

TWXError CurlSupabaseAuthAPI::authError(std::string_view operation, std::string_view detail, bool isRefresh) {
    std::string text = fmt::format("auth {}: {}", operation, detail);
    if (isRefresh || operation == "logout") {
        return TWXError(TWXError::Code::sessionExpired, "Your session expired — sign in again.",
                        std::move(text));
    }
    return TWXError(TWXError::Code::signInFailed, "Couldn't sign you in. Please try again.", std::move(text));
}

std::string CurlSupabaseAuthAPI::send(std::string_view operation, std::string_view path,
                                      std::string_view query, std::string body, std::string_view secret,
                                      const std::string* accessToken) {
    HttpRequest request;
    request.method = "POST";
    request.url = options_.baseURL;
    if (request.url.empty() || request.url.back() != '/') request.url += '/';
    request.url += "auth/v1/";
    request.url += path;
    if (!query.empty()) {
        request.url += '?';
        request.url += query;
    }
    request.headers = {{"Content-Type", "application/json"}, {"apikey", options_.apiKey}};
    if (accessToken) request.headers.emplace_back("Authorization", "Bearer " + *accessToken);
    request.body = std::move(body);
    request.idleTimeout = options_.timeout;

    // The whole answer, up to a bound: a body that goes on past it is cut there (and then reads as
    // unparsable), so a hostile or broken service cannot fill the memory.
    HttpResponse response;
    const auto failure =
        http_->perform(request,
                       HttpTransport::Handlers{[&](const HttpResponseHead& head) {
                                                   response.status = head.status;
                                                   response.headers = head.headers;
                                               },
                                               [&](std::string_view piece) {
                                                   if (piece.size() > kMaxBodyBytes - response.body.size()) {
                                                       response.body.clear();
                                                       return false;
                                                   }
                                                   response.body.append(piece);
                                                   return true;
                                               }},
                       {});
    if (failure) {
        throw TWXError(TWXError::Code::networkUnreachable, "Couldn't reach the sign-in service.",
                       fmt::format("auth {} transport error: {} {} — {}", operation, failure->domain,
                                   failure->code, failure->description));
    }
    if (response.status < 100 || response.status > 599) {
        throw authError(operation, "non-HTTP response", operation == "refresh");
    }
    if (response.status >= 200 && response.status <= 299) return std::move(response.body);

    auto message = serverMessage(response.body);
    if (message) message = SecretScrubber::scrubbed(*message, {secret, options_.apiKey});
    Log::app().error("auth {} failed: HTTP {} {}", operation, response.status, message.value_or(""));
    if (operation == "otp" || operation == "verify") {
        throw OTPErrorMapper::map(response.status, message, operation);
    }
    throw authError(operation, message ? *message : fmt::format("HTTP {}", response.status),
                    operation == "refresh");
}

AuthSession CurlSupabaseAuthAPI::sessionFrom(std::string_view operation, std::string_view body,
                                             const std::string& fallbackEmail) {
    const auto response = decodeTokenResponse(body);
    if (!response) throw authError(operation, "could not parse session response", operation == "refresh");
    // A token that cannot travel in a header is refused here, as an unparsable answer is, rather
    // than signing the user in to fail at every later request.
    const auto refuseUnusable = [&](std::string_view name, std::string_view token) {
        if (const auto fault = tokenFault(token)) {
            throw authError(operation, fmt::format("could not parse session response: {} {}", name, *fault),
                            operation == "refresh");
        }
    };
    refuseUnusable("access_token", response->accessToken);
    refuseUnusable("refresh_token", response->refreshToken);
    AuthSession session;
    session.accessToken = response->accessToken;
    session.refreshToken = response->refreshToken;
    session.expiresAt = secondsSinceReferenceDate(now_()) + response->expiresIn;
    session.email = response->email && !response->email->empty() ? *response->email : fallbackEmail;
    return session;
}

void CurlSupabaseAuthAPI::sendOTP(const std::string& email) {
    send("otp", "otp", "", requestBody({{"create_user", true}, {"email", email}}), {}, nullptr);
}

AuthSession CurlSupabaseAuthAPI::verifyOTP(const std::string& email, const std::string& code) {
    const auto body =
        send("verify", "verify", "", requestBody({{"email", email}, {"token", code}, {"type", "email"}}),
             code, nullptr);
    return sessionFrom("verify", body, email);
}

AuthSession CurlSupabaseAuthAPI::refresh(const std::string& refreshToken) {
    const auto body = send("refresh", "token", "grant_type=refresh_token",
                           requestBody({{"refresh_token", refreshToken}}), refreshToken, nullptr);
    return sessionFrom("refresh", body, "");
}

void CurlSupabaseAuthAPI::logout(const std::string& accessToken) {
    send("logout", "logout", "", "{}", accessToken, &accessToken);
}

}  // namespace tellwick
