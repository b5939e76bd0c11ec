#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "auth/SupabaseAuthAPI.h"
#include "foundation/Clock.h"
#include "foundation/TWXError.h"
#include "net/HttpTransport.h"

namespace tellwick {

// The authentication service's four requests under "auth/v1/" over an HTTP transport (libcurl in
// the application, which checks the server's certificate). Immutable; safe to call from any
// number of worker threads at once. Every failure is thrown as a TWXError. An answer is read up to
// 1 MiB; a session answer whose access or refresh token is empty, longer than 16 KiB or holds
// anything but visible ASCII is refused like an unparsable one.
class CurlSupabaseAuthAPI final : public SupabaseAuthAPI {
  public:
    struct Options {
        // An absolute URL without a query.
        std::string baseURL;
        // The publishable key sent as "apikey" (a setting, never logged).
        std::string apiKey;
        // A request that receives nothing for this long fails.
        std::chrono::milliseconds timeout{30000};
    };

    // `now` gives seconds since 1970.
    CurlSupabaseAuthAPI(std::shared_ptr<HttpTransport> http, WallClock now, Options options);

    void sendOTP(const std::string& email) override;
    AuthSession verifyOTP(const std::string& email, const std::string& code) override;
    AuthSession refresh(const std::string& refreshToken) override;
    void logout(const std::string& accessToken) override;

    // The first non-empty text among "error_description", "msg", "message" and "error" of a JSON
    // object body.
    static std::optional<std::string> serverMessage(std::string_view body);
    static TWXError authError(std::string_view operation, std::string_view detail, bool isRefresh);

  private:
    // `secret` is the request's own secret (the one-time code, a token): a server message that
    // quotes it has it replaced before the message is logged or put into an error.
    std::string send(std::string_view operation, std::string_view path, std::string_view query,
                     std::string body, std::string_view secret, const std::string* accessToken);
    AuthSession sessionFrom(std::string_view operation, std::string_view body,
                            const std::string& fallbackEmail);

    std::shared_ptr<HttpTransport> http_;
    WallClock now_;
    Options options_;
};

}  // namespace tellwick
