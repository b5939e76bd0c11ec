#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "ErrorOf.h"
#include "FakeSessionStorage.h"
#include "auth/AuthCoordinator.h"
#include "auth/SupabaseTokenProvider.h"
#include "auth/linux/CurlSupabaseAuthAPI.h"
#include "foundation/BackgroundRunner.h"
#include "foundation/Log.h"
#include "foundation/ManualMainExecutor.h"
#include "net/linux/CurlHttpTransport.h"
#include "support/FakeAuthService.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;
using testing::FakeAuthService;
using Code = TWXError::Code;
using testing::errorOf;

constexpr double kNow = kReferenceDateSince1970 + 1000;
constexpr const char* kKey = "pk-secret-key";

std::shared_ptr<HttpTransport> trustingTestAuthority() {
    return std::make_shared<CurlHttpTransport>(TlsTrust::onlyAuthorityIn(FakeAuthService::caFile()));
}

class CurlSupabaseAuthAPITest : public ::testing::Test {
  protected:
    CurlSupabaseAuthAPI apiAt(const std::string& baseURL, std::chrono::milliseconds timeout = 5s) {
        return CurlSupabaseAuthAPI(trustingTestAuthority(), [this] { return now.load(); },
                                   {.baseURL = baseURL, .apiKey = kKey, .timeout = timeout});
    }
    CurlSupabaseAuthAPI api() { return apiAt(service.baseURL()); }

    FakeAuthService service;
    std::atomic<double> now{kNow};
};

TEST_F(CurlSupabaseAuthAPITest, EachOperationSendsItsShapeOfRequest) {
    service.answer("/auth/v1/otp", {200, "{}"});
    service.answer("/auth/v1/logout", {204, ""});
    service.answer("/auth/v1/verify",
                   {200, FakeAuthService::tokenResponse("at-1", "rt-1", 3600, "u@example.com")});
    service.answer("/auth/v1/token",
                   {200, FakeAuthService::tokenResponse("at-2", "rt-2", 3600, std::nullopt)});
    struct Row {
        std::function<void(CurlSupabaseAuthAPI&)> call;
        std::string target;
        std::optional<std::string> authorization;
        std::string body;
    };
    const Row rows[] = {
        {[](auto& api) { api.sendOTP("a/b@example.com"); }, "/auth/v1/otp", std::nullopt,
         R"({"create_user":true,"email":"a\/b@example.com"})"},
        {[](auto& api) { api.verifyOTP("u@example.com", "123456"); }, "/auth/v1/verify", std::nullopt,
         R"({"email":"u@example.com","token":"123456","type":"email"})"},
        {[](auto& api) { api.refresh("rt-1"); }, "/auth/v1/token?grant_type=refresh_token", std::nullopt,
         R"({"refresh_token":"rt-1"})"},
        {[](auto& api) { api.logout("at-1"); }, "/auth/v1/logout", "Bearer at-1", "{}"},
    };
    auto client = api();
    for (const auto& row : rows) row.call(client);
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), std::size(rows));
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(rows[i].target);
        EXPECT_EQ(requests[i].method, "POST");
        EXPECT_EQ(requests[i].target, rows[i].target);
        EXPECT_EQ(requests[i].body, rows[i].body);
        EXPECT_EQ(requests[i].header("Content-Type"), "application/json");
        EXPECT_EQ(requests[i].header("apikey"), kKey);
        EXPECT_EQ(requests[i].header("Authorization"), rows[i].authorization);
    }
}

TEST_F(CurlSupabaseAuthAPITest, ABaseWithAPathKeepsIt) {
    for (const char* prefix : {"/base", "/base/"}) {
        auto client = apiAt(service.baseURL(prefix));
        EXPECT_EQ(errorOf([&] { client.sendOTP("a@b.c"); }).debugDetail,
                  "auth otp HTTP 404: no server message");
    }
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/base/auth/v1/otp");
    EXPECT_EQ(requests[1].target, "/base/auth/v1/otp");
}

TEST_F(CurlSupabaseAuthAPITest, RefusedAndUnreadableAnswersMapToTheirErrors) {
    const std::string expired = "Your session expired — sign in again.";
    const std::string wrongCode = "That code is incorrect or expired. Request a new one.";
    const std::string notSent = "Couldn't send the code. Please try again.";
    const std::string notSignedIn = "Couldn't sign you in. Please try again.";
    struct Row {
        std::string op;
        int status;
        std::string body;
        TWXError expected;
    };
    const Row rows[] = {
        {"otp",
         429,
         "{}",
         {Code::otpRateLimited, "Too many code requests. Wait a minute before requesting another.",
          "auth otp HTTP 429: no server message"}},
        {"verify",
         429,
         R"({"msg":"slow down"})",
         {Code::otpRateLimited, "Too many attempts. Wait a minute, then try again.",
          "auth verify HTTP 429: slow down"}},
        {"verify",
         400,
         R"({"msg":"m","error_description":"d"})",
         {Code::signInFailed, wrongCode, "auth verify HTTP 400: d"}},
        {"verify",
         400,
         R"({"msg":"m","error_description":""})",
         {Code::signInFailed, wrongCode, "auth verify HTTP 400: m"}},
        {"verify",
         400,
         R"({"error":{"x":1}})",
         {Code::signInFailed, wrongCode, "auth verify HTTP 400: no server message"}},
        {"otp",
         422,
         R"({"msg":7,"message":"","error":"e"})",
         {Code::signInFailed, notSent, "auth otp HTTP 422: e"}},
        {"otp", 500, "not json", {Code::signInFailed, notSent, "auth otp HTTP 500: no server message"}},
        {"otp", 300, R"({"message":"x"})", {Code::signInFailed, notSent, "auth otp HTTP 300: x"}},
        {"refresh", 401, "not json", {Code::sessionExpired, expired, "auth refresh: HTTP 401"}},
        {"refresh", 429, R"({"error_description":"x"})", {Code::sessionExpired, expired, "auth refresh: x"}},
        {"logout", 500, "", {Code::sessionExpired, expired, "auth logout: HTTP 500"}},
        // A server that quotes the request: its secrets are replaced, the rest is kept.
        {"verify",
         400,
         R"({"msg":"bad body: {\"email\":\"a@b.c\",\"token\":\"123456\",\"type\":\"email\"}"})",
         {Code::signInFailed, wrongCode,
          R"(auth verify HTTP 400: bad body: {"email":"a@b.c","token":"[redacted]","type":"email"})"}},
        {"verify",
         400,
         R"({"msg":"code 123456 expired"})",
         {Code::signInFailed, wrongCode, "auth verify HTTP 400: code [redacted] expired"}},
        {"refresh",
         400,
         R"({"error_description":"grant_type=refresh_token&refresh_token=rt refused"})",
         {Code::sessionExpired, expired,
          "auth refresh: grant_type=refresh_token&refresh_token=[redacted] refused"}},
        {"logout",
         401,
         R"({"message":"bad header Authorization: Bearer at"})",
         {Code::sessionExpired, expired, "auth logout: bad header Authorization: Bearer [redacted]"}},
        {"verify",
         200,
         R"({"access_token":"a","expires_in":3600})",
         {Code::signInFailed, notSignedIn, "auth verify: could not parse session response"}},
        {"verify",
         200,
         R"({"access_token":"a","refresh_token":"r","expires_in":3600,"user":"x"})",
         {Code::signInFailed, notSignedIn, "auth verify: could not parse session response"}},
        {"verify",
         200,
         R"({"access_token":"a","refresh_token":"r","expires_in":3600,"user":{"email":5}})",
         {Code::signInFailed, notSignedIn, "auth verify: could not parse session response"}},
        {"refresh",
         200,
         R"({"access_token":"a","refresh_token":"r","expires_in":"3600"})",
         {Code::sessionExpired, expired, "auth refresh: could not parse session response"}},
        {"refresh",
         200,
         R"({"access_token":"a","refresh_token":"r","expires_in":3600.5})",
         {Code::sessionExpired, expired, "auth refresh: could not parse session response"}},
        {"refresh",
         200,
         "[1,2",
         {Code::sessionExpired, expired, "auth refresh: could not parse session response"}},
    };
    const std::map<std::string, std::string> paths = {{"otp", "/auth/v1/otp"},
                                                      {"verify", "/auth/v1/verify"},
                                                      {"refresh", "/auth/v1/token"},
                                                      {"logout", "/auth/v1/logout"}};
    auto client = api();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.op + " " + std::to_string(row.status) + " " + row.body);
        service.answer(paths.at(row.op), {row.status, row.body});
        const auto error = errorOf([&] {
            if (row.op == "otp") client.sendOTP("a@b.c");
            if (row.op == "verify") client.verifyOTP("a@b.c", "123456");
            if (row.op == "refresh") client.refresh("rt");
            if (row.op == "logout") client.logout("at");
        });
        EXPECT_EQ(error, row.expected);
    }
}

TEST_F(CurlSupabaseAuthAPITest, ARefusalIsLoggedWithTheServersMessage) {
    Log::Capture capture;
    service.answer("/auth/v1/verify", {400, R"({"msg":"m","error_description":"d"})"});
    service.answer("/auth/v1/token", {401, "nope"});
    auto client = api();
    EXPECT_THROW(client.verifyOTP("a@b.c", "123456"), TWXError);
    EXPECT_THROW(client.refresh("rt"), TWXError);
    EXPECT_TRUE(capture.hasLine("app", "auth verify failed: HTTP 400 d"));
    EXPECT_TRUE(capture.hasLine("app", "auth refresh failed: HTTP 401 "));
}

TEST_F(CurlSupabaseAuthAPITest, SuccessStatusesAndTokenResponses) {
    service.answer("/auth/v1/otp", {204, ""});
    service.answer("/auth/v1/logout", {299, ""});
    auto client = api();
    EXPECT_NO_THROW(client.sendOTP("a@b.c"));
    EXPECT_NO_THROW(client.logout("at"));

    struct Row {
        std::string user;  // the "user" member, or empty for none
        std::string verifyEmail, refreshEmail;
    };
    for (const auto& row :
         {Row{R"(,"user":{"id":"u1","email":"svc@example.com"})", "svc@example.com", "svc@example.com"},
          Row{"", "typed@example.com", ""}, Row{R"(,"user":null)", "typed@example.com", ""},
          Row{R"(,"user":{"email":""})", "typed@example.com", ""},
          Row{R"(,"user":{"email":null})", "typed@example.com", ""}}) {
        SCOPED_TRACE(row.user);
        const std::string body =
            R"({"access_token":"at-9","refresh_token":"rt-9","expires_in":3600.0)" + row.user + "}";
        service.answer("/auth/v1/verify", {200, body});
        service.answer("/auth/v1/token", {200, body});
        const auto verified = client.verifyOTP("typed@example.com", "1");
        EXPECT_EQ(verified, (AuthSession{"at-9", "rt-9", 1000 + 3600, row.verifyEmail}));
        EXPECT_EQ(client.refresh("rt").email, row.refreshEmail);
    }
}

TEST_F(CurlSupabaseAuthAPITest, ASessionWhoseTokensCannotTravelInAHeaderIsRefused) {
    const std::string longest(16 * 1024, 'a');
    const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1MSJ9.c2lnbmF0dXJl-_~+/=";
    struct Row {
        std::string accessToken, refreshToken;  // as JSON string contents
        std::string fault;                      // empty: the session is accepted
    };
    const Row rows[] = {
        {jwt, "rt-1", ""},
        {longest, longest, ""},
        {"", "rt-1", "access_token is empty"},
        {"at-1", "", "refresh_token is empty"},
        {"at-1\\r\\nX-Injected: 1", "rt-1", "access_token holds a character other than visible ASCII"},
        {"at-1", "rt\\n1", "refresh_token holds a character other than visible ASCII"},
        {"at 1", "rt-1", "access_token holds a character other than visible ASCII"},
        {"at-1\\u0000", "rt-1", "access_token holds a character other than visible ASCII"},
        {"at-\\u00e9", "rt-1", "access_token holds a character other than visible ASCII"},
        {longest + "a", "rt-1", "access_token is longer than 16384 bytes"},
        {"at-1", longest + "a", "refresh_token is longer than 16384 bytes"},
    };
    auto client = api();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.accessToken.substr(0, 40) + " / " + row.refreshToken.substr(0, 40));
        const std::string body =
            FakeAuthService::tokenResponse(row.accessToken, row.refreshToken, 3600, "u@example.com");
        service.answer("/auth/v1/verify", {200, body});
        service.answer("/auth/v1/token", {200, body});
        if (row.fault.empty()) {
            EXPECT_EQ(client.verifyOTP("u@example.com", "1").accessToken, row.accessToken);
            EXPECT_EQ(client.refresh("rt").refreshToken, row.refreshToken);
            continue;
        }
        EXPECT_EQ(errorOf([&] { client.verifyOTP("u@example.com", "1"); }),
                  TWXError(Code::signInFailed, "Couldn't sign you in. Please try again.",
                           "auth verify: could not parse session response: " + row.fault));
        EXPECT_EQ(errorOf([&] { client.refresh("rt"); }),
                  TWXError(Code::sessionExpired, "Your session expired — sign in again.",
                           "auth refresh: could not parse session response: " + row.fault));
    }
}

TEST_F(CurlSupabaseAuthAPITest, AnAnswerOverOneMebibyteIsCutAndRefused) {
    // 3 MiB of token: the reading stops at 1 MiB, and what was read is not a session.
    service.answer("/auth/v1/verify",
                   {200, FakeAuthService::tokenResponse(std::string(std::size_t{3} << 20, 'a'), "rt-1", 3600,
                                                        std::nullopt)});
    EXPECT_EQ(errorOf([&] { api().verifyOTP("u@example.com", "1"); }),
              TWXError(Code::signInFailed, "Couldn't sign you in. Please try again.",
                       "auth verify: could not parse session response"));
}

TEST_F(CurlSupabaseAuthAPITest, TransportFailuresMeanTheServiceIsUnreachable) {
    const std::string closedPort = [] { return FakeAuthService().baseURL(); }();
    FakeAuthService stranger(testing::Security::untrustedTls);
    service.answer("/auth/v1/otp", {200, "{}", 0ms, /*drop=*/true});
    service.answer("/auth/v1/token", {200, "{}", 3s});
    struct Row {
        std::string what;
        std::function<void()> call;
        std::string detailPrefix;
    };
    const Row rows[] = {
        {"dropped", [&] { api().sendOTP("a@b.c"); }, "auth otp transport error: curl "},
        {"too slow", [&] { apiAt(service.baseURL(), 300ms).refresh("rt"); },
         "auth refresh transport error: curl 28 — "},
        {"closed port", [&] { apiAt(closedPort).logout("at"); }, "auth logout transport error: curl 7 — "},
        {"untrusted", [&] { apiAt(stranger.baseURL()).verifyOTP("a@b.c", "1"); },
         "auth verify transport error: curl "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto error = errorOf(row.call);
        EXPECT_EQ(error.code, Code::networkUnreachable);
        EXPECT_EQ(error.userMessage, "Couldn't reach the sign-in service.");
        EXPECT_EQ(error.debugDetail.rfind(row.detailPrefix, 0), 0u) << error.debugDetail;
    }
    EXPECT_EQ(stranger.requests().size(), 0u);
}

TEST_F(CurlSupabaseAuthAPITest, CallersOfADueTokenShareOneRefreshRequest) {
    service.answer("/auth/v1/token",
                   {200, FakeAuthService::tokenResponse("at-2", "rt-2", 3600, std::nullopt)});
    service.hold("/auth/v1/token");
    // Each caller reads the clock under the provider's lock just before it starts or joins the
    // refresh, so three reads mean three callers on the one refresh.
    std::atomic<int> clockReads{0};
    auto provider = std::make_shared<SupabaseTokenProvider>(
        std::make_shared<CurlSupabaseAuthAPI>(api()), std::make_shared<testing::FakeSessionStorage>(),
        [&] {
            ++clockReads;
            return now.load();
        },
        SupabaseTokenProvider::Options{.skew = 60});
    provider->adopt(AuthSession{"at-1", "rt-1", 1000 + 30, "user@example.com"});
    std::vector<std::future<std::string>> tokens;
    for (int i = 0; i < 3; ++i) {
        tokens.push_back(std::async(std::launch::async, [&] { return provider->accessToken({}); }));
    }
    EXPECT_TRUE(service.waitForCount("/auth/v1/token", 1));
    for (int i = 0; i < 10000 && clockReads.load() < 3; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(clockReads.load(), 3);
    service.release("/auth/v1/token");
    for (auto& token : tokens) EXPECT_EQ(token.get(), "at-2");
    EXPECT_EQ(service.count("/auth/v1/token"), 1u);
    EXPECT_EQ(provider->currentSession()->email, "user@example.com");
}

// Runs the main thread until the condition holds (the work itself runs on real threads).
template <typename F>
bool pumpUntil(ManualMainExecutor& main, F&& condition) {
    for (int i = 0; i < 10000 && !condition(); ++i) {
        main.runPending();
        std::this_thread::sleep_for(1ms);
    }
    return condition();
}

TEST_F(CurlSupabaseAuthAPITest, NoSecretReachesTheLogInAFullSignInRefreshAndFailureRun) {
    Log::Capture capture;
    auto client = std::make_shared<CurlSupabaseAuthAPI>(api());
    auto storage = std::make_shared<testing::FakeSessionStorage>();
    auto provider = std::make_shared<SupabaseTokenProvider>(
        client, storage, [this] { return now.load(); }, SupabaseTokenProvider::Options{.skew = 60});
    ManualMainExecutor main;
    ThreadPoolRunner background;
    auto coordinator = std::make_unique<AuthCoordinator>(
        client, provider, [this] { return now.load(); }, main, background);
    using State = AuthCoordinator::State;
    const auto signIn = [&](const std::string& code) {
        coordinator->sendCode("user@example.com");
        ASSERT_TRUE(pumpUntil(
            main, [&] { return coordinator->state().get() == State::codeSent("user@example.com"); }));
        coordinator->verifyCode(code);
        ASSERT_TRUE(pumpUntil(main, [&] { return !coordinator->isBusy().get(); }));
    };

    service.answer("/auth/v1/otp", {200, "{}"});
    service.answer("/auth/v1/verify", {400, R"({"error_description":"Token has expired or is invalid"})"});
    signIn("555111");
    EXPECT_EQ(coordinator->errorMessage().get(), "That code is incorrect or expired. Request a new one.");

    service.answer("/auth/v1/verify", {200, FakeAuthService::tokenResponse("at-secret-1", "rt-secret-1", 3600,
                                                                           "user@example.com")});
    coordinator->verifyCode("987654");
    ASSERT_TRUE(pumpUntil(main, [&] { return coordinator->isSignedIn(); }));

    service.answer("/auth/v1/token",
                   {200, FakeAuthService::tokenResponse("at-secret-2", "rt-secret-2", 3600, std::nullopt)});
    now = now + 3600;
    EXPECT_EQ(provider->accessToken({}), "at-secret-2");

    service.answer("/auth/v1/token",
                   {400, R"({"error_description":"Invalid Refresh Token: Refresh Token Not Found"})"});
    now = now + 3600;
    EXPECT_EQ(errorOf([&] { provider->accessToken({}); }).code, Code::sessionExpired);
    ASSERT_TRUE(pumpUntil(main, [&] { return coordinator->state().get() == State::signedOut(); }));

    service.answer("/auth/v1/verify", {200, FakeAuthService::tokenResponse("at-secret-3", "rt-secret-3", 3600,
                                                                           "user@example.com")});
    service.answer("/auth/v1/logout", {500, "{}"});
    signIn("246810");
    bool signedOut = false;
    coordinator->signOut([&] { signedOut = true; });
    ASSERT_TRUE(pumpUntil(main, [&] { return signedOut; }));
    EXPECT_EQ(service.requests().back().header("Authorization"), "Bearer at-secret-3");

    EXPECT_TRUE(capture.hasLine("app", "auth signed in"));
    EXPECT_TRUE(capture.hasLine(
        "app", "auth refresh failed: HTTP 400 Invalid Refresh Token: Refresh Token Not Found"));
    EXPECT_TRUE(capture.hasLine("app", "token provider logout (best-effort) failed: auth logout: HTTP 500"));
    for (const char* secret : {"at-secret", "rt-secret", "555111", "987654", "246810", kKey}) {
        EXPECT_FALSE(capture.contains(secret)) << secret;
    }
}

}  // namespace
}  // namespace tellwick
