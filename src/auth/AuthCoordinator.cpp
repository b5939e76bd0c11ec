#include "auth/AuthCoordinator.h"

#include <cmath>
#include <exception>

#include "auth/ErrorDescription.h"
#include "foundation/Log.h"
#include "foundation/TWXError.h"
#include "text/Unicode.h"

namespace tellwick {
namespace {

// White space and line breaks at both ends go, as the user cannot see them.
std::string trimmed(std::string_view text) {
    return unicode::trimmed(text, unicode::CharClass::whitespaceAndNewlines);
}

std::string userMessageOr(const std::exception_ptr& error, const char* fallback) {
    try {
        std::rethrow_exception(error);
    } catch (const TWXError& e) {
        return e.userMessage;
    } catch (...) {
        return fallback;
    }
}

// What a background request hands back to the main thread; it never throws across threads.
struct Outcome {
    std::exception_ptr error;
    std::optional<AuthSession> session;
};

template <typename Request>
Outcome attempt(Request& request) {
    Outcome outcome;
    try {
        request(outcome);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

}  // namespace

std::shared_ptr<AuthCoordinator> AuthCoordinator::create(std::shared_ptr<SupabaseAuthAPI> api,
                                                         std::shared_ptr<SupabaseTokenProvider> provider,
                                                         WallClock now, MainExecutor& main,
                                                         BackgroundRunner background) {
    auto coordinator = std::make_shared<AuthCoordinator>(std::move(api), provider, std::move(now), main,
                                                         std::move(background));
    std::weak_ptr<AuthCoordinator> weak = coordinator;
    MainExecutor* mainThread = &main;
    provider->setOnSessionDropped([weak, mainThread] {
        mainThread->post([weak] {
            if (auto self = weak.lock()) self->sessionDropped();
        });
    });
    return coordinator;
}

AuthCoordinator::AuthCoordinator(std::shared_ptr<SupabaseAuthAPI> api,
                                 std::shared_ptr<SupabaseTokenProvider> provider, WallClock now,
                                 MainExecutor& main, BackgroundRunner background)
    : api_(std::move(api)),
      provider_(std::move(provider)),
      now_(std::move(now)),
      main_(main),
      background_(std::move(background)) {}

template <typename Work, typename Done>
void AuthCoordinator::inBackground(Work work, Done done) {
    std::weak_ptr<AuthCoordinator> weak = weak_from_this();
    MainExecutor* mainThread = &main_;
    background_([weak, mainThread, work = std::move(work), done = std::move(done)]() mutable {
        auto result = work();
        mainThread->post([weak, done = std::move(done), result = std::move(result)]() mutable {
            if (auto self = weak.lock()) done(*self, std::move(result));
        });
    });
}

void AuthCoordinator::publish(State next) {
    state_.set(next);
    if (onStateChange) onStateChange(next);
}

void AuthCoordinator::restore() {
    inBackground([provider = provider_] { return provider->restore(); },
                 [](AuthCoordinator& self, std::optional<AuthSession> restored) {
                     if (!restored) {
                         self.publish(State::signedOut());
                         return;
                     }
                     self.publish(State::signedIn(restored->email));
                     Log::app().info("auth restored session");
                 });
}

template <typename Work, typename Success>
void AuthCoordinator::request(Work work, Success onSuccess, const char* operation, const char* fallback) {
    isBusy_.set(true);
    errorMessage_.set(std::nullopt);
    inBackground(
        [work = std::move(work)] { return attempt(work); },
        [onSuccess = std::move(onSuccess), operation, fallback](AuthCoordinator& self, Outcome outcome) {
            if (!outcome.error) {
                onSuccess(self, outcome);
            } else {
                self.errorMessage_.set(userMessageOr(outcome.error, fallback));
                Log::app().error("auth {} failed: {}", operation, describeError(outcome.error));
            }
            self.isBusy_.set(false);
        });
}

void AuthCoordinator::sendCode(std::string_view email) {
    std::string address = trimmed(email);
    if (address.empty()) {
        errorMessage_.set("Enter your email address.");
        return;
    }
    request([api = api_, address](Outcome&) { api->sendOTP(address); },
            [address](AuthCoordinator& self, const Outcome&) {
                self.lastCodeSentAt_ = self.now_();
                self.publish(State::codeSent(address));
                Log::app().info("auth code sent");
            },
            "sendCode", "Couldn't send the code. Please try again.");
}

int AuthCoordinator::secondsUntilResend() const {
    if (!lastCodeSentAt_) return 0;
    const double remaining = resendCooldown - (now_() - *lastCodeSentAt_);
    return remaining > 0 ? static_cast<int>(std::ceil(remaining)) : 0;
}

void AuthCoordinator::resendCode() {
    if (state_.get().kind != State::Case::codeSent) return;
    if (const int seconds = secondsUntilResend(); seconds >= 1) {
        errorMessage_.set("Please wait " + std::to_string(seconds) + "s before requesting another code.");
        return;
    }
    request([api = api_, address = state_.get().email](Outcome&) { api->sendOTP(address); },
            [](AuthCoordinator& self, const Outcome&) {
                self.lastCodeSentAt_ = self.now_();
                Log::app().info("auth code resent");
            },
            "resendCode", "Couldn't resend the code. Please try again.");
}

void AuthCoordinator::verifyCode(std::string_view code) {
    if (state_.get().kind != State::Case::codeSent) return;
    std::string typed = trimmed(code);
    if (typed.empty()) {
        errorMessage_.set("Enter the code from your email.");
        return;
    }
    request(
        [api = api_, provider = provider_, address = state_.get().email, typed](Outcome& outcome) {
            outcome.session = api->verifyOTP(address, typed);
            provider->adopt(*outcome.session);
        },
        [](AuthCoordinator& self, const Outcome& outcome) {
            self.publish(State::signedIn(outcome.session->email));
            Log::app().info("auth signed in");
        },
        "verifyCode", "That code didn't work. Please try again.");
}

void AuthCoordinator::markSignedOut() {
    publish(State::signedOut());
    errorMessage_.set(std::nullopt);
}

void AuthCoordinator::signOut(std::function<void()> then) {
    endSession(/*expired=*/false, std::move(then));
}

void AuthCoordinator::handleSessionExpired(std::function<void()> then) {
    endSession(/*expired=*/true, std::move(then));
}

void AuthCoordinator::endSession(bool expired, std::function<void()> then) {
    inBackground(
        [provider = provider_] {
            provider->logout();
            return true;
        },
        [expired, then = std::move(then)](AuthCoordinator& self, bool) {
            self.publish(State::signedOut());
            if (expired) {
                // The sentence that reported the expiry stays for the sign-in window.
                Log::app().error("auth session expired mid-use; signed out");
            } else {
                self.errorMessage_.set(std::nullopt);
                Log::app().info("auth signed out");
            }
            if (then) then();
        });
}

void AuthCoordinator::sessionDropped() {
    // Asked in the background: the provider's lock may be held across a slow storage call.
    inBackground([provider = provider_] { return provider->currentSession().has_value(); },
                 [](AuthCoordinator& self, bool stillSignedIn) {
                     if (stillSignedIn || !self.isSignedIn()) return;
                     self.publish(State::signedOut());
                     Log::app().error("auth session expired mid-use; signed out");
                 });
}

bool AuthCoordinator::isSignedIn() const {
    return state_.get().kind == State::Case::signedIn;
}

std::optional<std::string> AuthCoordinator::signedInEmail() const {
    if (!isSignedIn()) return std::nullopt;
    return state_.get().email;
}

}  // namespace tellwick
