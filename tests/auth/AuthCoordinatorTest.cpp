#include <gtest/gtest.h>

#include "FakeAuthAPI.h"
#include "FakeSessionStorage.h"
#include "auth/AuthCoordinator.h"
#include "foundation/BackgroundRunner.h"
#include "foundation/Log.h"
#include "foundation/ManualMainExecutor.h"
#include "support/Settle.h"

namespace tellwick {
namespace {

using testing::FakeAuthAPI;
using testing::FakeSessionStorage;
using State = AuthCoordinator::State;
using Code = TWXError::Code;

constexpr double kStart = kReferenceDateSince1970 + 5000;

class AuthCoordinatorTest : public ::testing::Test {
  protected:
    AuthCoordinatorTest() {
        api->onVerify = [](const std::string& email, const std::string&) {
            return AuthSession{"at-1", "rt-1", 5000 + 3600, email};
        };
        coordinator = std::make_unique<AuthCoordinator>(
            api, provider, [this] { return now; }, main, background);
        coordinator->onStateChange = [this](const State& state) { changes.push_back(state); };
        subscriptions.push_back(
            coordinator->isBusy().subscribe([this](bool busy) { events.push_back(busy ? "busy" : "idle"); }));
        subscriptions.push_back(
            coordinator->errorMessage().subscribe([this](const std::optional<std::string>& m) {
                events.push_back(m ? "error: " + *m : "no error");
            }));
        subscriptions.push_back(
            coordinator->state().subscribe([this](const State& s) { events.push_back("state " + s.email); }));
    }

    // Runs the background work and then the main-thread continuations until nothing is left.
    void settle() { testing::settle(background, main); }
    void signInAs(const std::string& email) {
        coordinator->sendCode(email);
        settle();
        coordinator->verifyCode("123456");
        settle();
        changes.clear();
        events.clear();
    }

    std::shared_ptr<FakeAuthAPI> api = std::make_shared<FakeAuthAPI>();
    std::shared_ptr<FakeSessionStorage> storage = std::make_shared<FakeSessionStorage>();
    double now = kStart;
    std::shared_ptr<SupabaseTokenProvider> provider = std::make_shared<SupabaseTokenProvider>(
        api, storage, [this] { return now; }, SupabaseTokenProvider::Options{.skew = 60});
    ManualMainExecutor main;
    ManualBackgroundRunner background;
    std::unique_ptr<AuthCoordinator> coordinator;
    std::vector<State> changes;
    std::vector<std::string> events;
    std::vector<Subscription> subscriptions;
};

TEST_F(AuthCoordinatorTest, SendCodeTrimsTheAddressAndPublishesCodeSent) {
    Log::Capture capture;
    coordinator->sendCode("  a@b.c\n\u2028");
    EXPECT_TRUE(coordinator->isBusy().get());
    settle();
    EXPECT_EQ(api->calls(), std::vector<std::string>{"otp a@b.c"});
    EXPECT_EQ(coordinator->state().get(), State::codeSent("a@b.c"));
    EXPECT_EQ(changes, std::vector<State>{State::codeSent("a@b.c")});
    EXPECT_EQ(events, (std::vector<std::string>{"busy", "no error", "state a@b.c", "idle"}));
    EXPECT_TRUE(capture.hasLine("app", "auth code sent"));
}

TEST_F(AuthCoordinatorTest, BlankInputSetsItsSentenceAndSendsNothing) {
    coordinator->sendCode(" \t\n\u00a0");
    EXPECT_EQ(coordinator->errorMessage().get(), "Enter your email address.");
    coordinator->sendCode("a@b.c");
    settle();
    coordinator->verifyCode(" \r\n");
    EXPECT_EQ(coordinator->errorMessage().get(), "Enter the code from your email.");
    settle();
    EXPECT_EQ(api->calls(), std::vector<std::string>{"otp a@b.c"});
    EXPECT_FALSE(coordinator->isBusy().get());
}

TEST_F(AuthCoordinatorTest, SecondsUntilResendCountsDownFromTwenty) {
    EXPECT_EQ(coordinator->secondsUntilResend(), 0);
    coordinator->sendCode("a@b.c");
    settle();
    for (const auto& [elapsed, left] : std::vector<std::pair<double, int>>{
             {0, 20}, {0.8, 20}, {19.5, 1}, {19.99, 1}, {20, 0}, {25, 0}, {-3, 23}}) {
        now = kStart + elapsed;
        EXPECT_EQ(coordinator->secondsUntilResend(), left) << elapsed;
    }
}

TEST_F(AuthCoordinatorTest, ResendWaitsForTheCooldownThenResendsWithoutRepublishing) {
    Log::Capture capture;
    coordinator->sendCode("a@b.c");
    settle();
    changes.clear();
    now = kStart + 5;
    coordinator->resendCode();
    EXPECT_EQ(coordinator->errorMessage().get(), "Please wait 15s before requesting another code.");
    settle();
    EXPECT_EQ(api->count("otp"), 1u);

    now = kStart + 20;
    coordinator->resendCode();
    settle();
    EXPECT_EQ(api->calls(), (std::vector<std::string>{"otp a@b.c", "otp a@b.c"}));
    EXPECT_EQ(coordinator->state().get(), State::codeSent("a@b.c"));
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(coordinator->errorMessage().get(), std::nullopt);
    EXPECT_EQ(coordinator->secondsUntilResend(), 20);
    EXPECT_TRUE(capture.hasLine("app", "auth code resent"));
}

TEST_F(AuthCoordinatorTest, VerifyAndResendDoNothingUnlessACodeWasSent) {
    coordinator->verifyCode("123456");
    coordinator->resendCode();
    settle();
    signInAs("a@b.c");
    now += 60;
    coordinator->verifyCode("123456");
    coordinator->resendCode();
    settle();
    EXPECT_EQ(api->calls(), (std::vector<std::string>{"otp a@b.c", "verify a@b.c 123456"}));
    EXPECT_TRUE(events.empty());
}

TEST_F(AuthCoordinatorTest, VerifyAdoptsTheSessionThenPublishesSignedIn) {
    Log::Capture capture;
    api->onVerify = [](const std::string&, const std::string&) {
        return AuthSession{"at-1", "rt-1", 5000 + 3600, "Service@Example.com"};
    };
    coordinator->sendCode("a@b.c");
    settle();
    coordinator->verifyCode(" 12 34\n");
    settle();
    EXPECT_EQ(api->calls().back(), "verify a@b.c 12 34");
    EXPECT_EQ(coordinator->state().get(), State::signedIn("Service@Example.com"));
    EXPECT_TRUE(coordinator->isSignedIn());
    EXPECT_EQ(coordinator->signedInEmail(), "Service@Example.com");
    EXPECT_EQ(provider->currentSession()->accessToken, "at-1");
    provider->flushStorage();
    EXPECT_EQ(storage->storedSession()->refreshToken, "rt-1");
    EXPECT_TRUE(capture.hasLine("app", "auth signed in"));
}

TEST_F(AuthCoordinatorTest, SignInCompletesWhileTheKeyringStillWaits) {
    coordinator->sendCode("a@b.c");
    settle();
    storage->hold();
    coordinator->verifyCode("123456");
    settle();
    EXPECT_EQ(coordinator->state().get(), State::signedIn("a@b.c"));
    EXPECT_FALSE(coordinator->isBusy().get());
    EXPECT_TRUE(storage->waitForHeldCall());  // the store is still in the keyring
    storage->release();
    provider->flushStorage();
    EXPECT_EQ(storage->gaveUp(), 0);
    EXPECT_EQ(storage->storedSession(), (AuthSession{"at-1", "rt-1", 5000 + 3600, "a@b.c"}));
}

TEST_F(AuthCoordinatorTest, FailedRequestsShowTheirSentenceAndKeepTheState) {
    const TWXError wrongCode(Code::signInFailed, "That code is incorrect or expired. Request a new one.",
                             "auth verify HTTP 400: d");
    struct Row {
        std::exception_ptr error;
        std::string sendSentence, resendSentence, verifySentence;
    };
    const Row rows[] = {
        {std::make_exception_ptr(wrongCode), wrongCode.userMessage, wrongCode.userMessage,
         wrongCode.userMessage},
        {std::make_exception_ptr(std::runtime_error("other")), "Couldn't send the code. Please try again.",
         "Couldn't resend the code. Please try again.", "That code didn't work. Please try again."},
    };
    for (const auto& row : rows) {
        Log::Capture capture;
        coordinator->markSignedOut();
        api->onSendOTP = [&](const std::string&) { std::rethrow_exception(row.error); };
        coordinator->sendCode("a@b.c");
        settle();
        EXPECT_EQ(coordinator->errorMessage().get(), row.sendSentence);
        EXPECT_EQ(coordinator->state().get(), State::signedOut());

        api->onSendOTP = nullptr;
        coordinator->sendCode("a@b.c");
        settle();
        now += 30;
        api->onSendOTP = [&](const std::string&) { std::rethrow_exception(row.error); };
        coordinator->resendCode();
        settle();
        EXPECT_EQ(coordinator->errorMessage().get(), row.resendSentence);

        api->onVerify = [&](const std::string&, const std::string&) -> AuthSession {
            std::rethrow_exception(row.error);
        };
        changes.clear();
        coordinator->verifyCode("000000");
        settle();
        EXPECT_EQ(coordinator->errorMessage().get(), row.verifySentence);
        EXPECT_EQ(coordinator->state().get(), State::codeSent("a@b.c"));
        EXPECT_FALSE(coordinator->isBusy().get());
        EXPECT_TRUE(changes.empty());
        EXPECT_FALSE(provider->currentSession());
        const std::string detail =
            row.verifySentence == wrongCode.userMessage ? wrongCode.debugDetail : "other";
        EXPECT_TRUE(capture.hasLine("app", "auth sendCode failed: " + detail));
        EXPECT_TRUE(capture.hasLine("app", "auth resendCode failed: " + detail));
        EXPECT_TRUE(capture.hasLine("app", "auth verifyCode failed: " + detail));
    }
}

TEST_F(AuthCoordinatorTest, MarkSignedOutKeepsTheProviderAndDoesNotHoldBackANewCode) {
    coordinator->sendCode("a@b.c");
    settle();
    coordinator->markSignedOut();
    EXPECT_EQ(coordinator->state().get(), State::signedOut());
    EXPECT_EQ(coordinator->errorMessage().get(), std::nullopt);
    coordinator->sendCode("other@b.c");
    settle();
    EXPECT_EQ(coordinator->state().get(), State::codeSent("other@b.c"));
}

TEST_F(AuthCoordinatorTest, SignOutClearsTheErrorWhileAnExpiredSessionKeepsIt) {
    struct Row {
        bool expired;
        std::optional<std::string> errorAfter;
        const char* line;
    };
    for (const Row& row :
         {Row{false, std::nullopt, "auth signed out"},
          Row{true, "Your session expired — sign in again.", "auth session expired mid-use; signed out"}}) {
        Log::Capture capture;
        signInAs("a@b.c");
        coordinator->errorMessage().set("Your session expired — sign in again.");
        bool thenRan = false;
        if (row.expired) {
            coordinator->handleSessionExpired([&] { thenRan = true; });
        } else {
            coordinator->signOut([&] { thenRan = true; });
        }
        settle();
        EXPECT_TRUE(thenRan);
        EXPECT_EQ(coordinator->state().get(), State::signedOut());
        EXPECT_EQ(changes, std::vector<State>{State::signedOut()});
        EXPECT_EQ(coordinator->errorMessage().get(), row.errorAfter);
        EXPECT_EQ(api->calls().back(), "logout at-1");
        EXPECT_FALSE(storage->stored);
        EXPECT_TRUE(capture.hasLine("app", row.line));
    }
}

TEST_F(AuthCoordinatorTest, RestorePublishesTheStoredSessionOrSignedOut) {
    Log::Capture capture;
    coordinator->restore();
    settle();
    EXPECT_EQ(changes, std::vector<State>{State::signedOut()});
    EXPECT_FALSE(capture.hasLine("app", "auth restored session"));

    storage->stored = encodeSession(AuthSession{"at", "rt", 9999, "kept@example.com"});
    coordinator->restore();
    settle();
    EXPECT_EQ(coordinator->state().get(), State::signedIn("kept@example.com"));
    EXPECT_TRUE(capture.hasLine("app", "auth restored session"));
    EXPECT_EQ(events, (std::vector<std::string>{"state ", "state kept@example.com"}));
}

TEST_F(AuthCoordinatorTest, ASessionTheProviderDropsSignsTheCoordinatorOut) {
    signInAs("a@b.c");
    api->onRefresh = [](const std::string&) -> AuthSession {
        throw TWXError(Code::networkUnreachable, "Couldn't reach the sign-in service.",
                       "auth refresh transport error");
    };
    now += 3600;
    EXPECT_THROW(provider->accessToken({}), TWXError);
    settle();
    EXPECT_EQ(coordinator->state().get(), State::signedOut());
    EXPECT_EQ(changes, std::vector<State>{State::signedOut()});
}

TEST_F(AuthCoordinatorTest, ADropReportedAfterANewSessionArrivedChangesNothing) {
    signInAs("a@b.c");
    api->onRefresh = [](const std::string&) -> AuthSession {
        throw TWXError(Code::sessionExpired, "Your session expired — sign in again.",
                       "auth refresh: HTTP 401");
    };
    now += 3600;
    EXPECT_THROW(provider->accessToken({}), TWXError);
    provider->adopt(AuthSession{"at-new", "rt-new", 5000 + 3600 * 3, "a@b.c"});
    settle();
    EXPECT_EQ(coordinator->state().get(), State::signedIn("a@b.c"));
    EXPECT_TRUE(changes.empty());
}

// Work in flight when the sign-in window closes: the request still reaches the service, but neither
// its result nor a later dropped session reaches the destroyed coordinator (the sanitizer build
// would see it).
TEST_F(AuthCoordinatorTest, ResultsAndDropsAfterTheCoordinatorIsGoneAreIgnored) {
    signInAs("a@b.c");
    coordinator->sendCode("b@c.d");
    api->onRefresh = [](const std::string&) -> AuthSession {
        throw TWXError(Code::sessionExpired, "Your session expired — sign in again.",
                       "auth refresh: HTTP 401");
    };
    now += 3600;
    coordinator.reset();
    EXPECT_THROW(provider->accessToken({}), TWXError);
    settle();
    EXPECT_EQ(api->count("otp"), 2u);
    EXPECT_EQ(events, (std::vector<std::string>{"busy", "no error"}));
    EXPECT_TRUE(changes.empty());
}

}  // namespace
}  // namespace tellwick
