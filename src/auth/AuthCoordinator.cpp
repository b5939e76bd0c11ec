/*
 * Drives e-mail one-time-code sign-in for the views. Each user action checks its input on the main
 * thread, runs the service or provider call through runOffMain on the background runner, and
 * applies the result on the main thread only while the coordinator's lifetime tracker says it
 * still exists. The state, busy flag and error sentence are the shared outputs, and publish is
 * where every state change goes and onStateChange fires. resendCode and verifyCode return early
 * outside the codeSent state, so sendCode must succeed first. Sessions the provider drops come
 * back in through sessionDropped.
 */
#include "auth/AuthCoordinator.h"

#include <cmath>
#include <exception>

#include "auth/ErrorDescription.h"
#include "foundation/Log.h"
#include "foundation/OffMain.h"
#include "foundation/TWXError.h"
#include "text/Unicode.h"

namespace tellwick {
namespace {

// White space and line breaks at both ends go, as the user cannot see them.
std::string trimmed(std::string_view text) {
    return unicode::trimmed(text, unicode::CharClass::whitespaceAndNewlines);
}

// Rethrows only to inspect the type: a TWXError gives its userMessage, and any other error gives
// the caller's fallback sentence.
std::string userMessageOr(const std::exception_ptr& error, const char* fallback) {
    try {
        std::rethrow_exception(error);
    } catch (const TWXError& e) {
        return e.userMessage;
    } catch (...) {
        return fallback;
    }
}

}  // namespace

AuthCoordinator::AuthCoordinator(std::shared_ptr<SupabaseAuthAPI> api,
                                 std::shared_ptr<SupabaseTokenProvider> provider, WallClock now,
                                 MainExecutor& main, BackgroundRunner& background)
    : api_(std::move(api)),
      provider_(std::move(provider)),
      now_(std::move(now)),
      main_(main),
      background_(background) {
    // The provider may call this from a refresh thread, so the call is posted to the main executor
    // and runs only if the tracker shows the coordinator still alive.
    provider_->setOnSessionDropped([&main, this, tracker = lifetime_.tracker()] {
        postIfAlive(main, tracker, [this] { sessionDropped(); });
    });
}

// Without this the provider would keep a callback that captures `this` after the coordinator is
// gone.
AuthCoordinator::~AuthCoordinator() {
    // A refresh that fails later has nobody to tell.
    provider_->setOnSessionDropped({});
}

template <typename Work, typename Done>
void AuthCoordinator::inBackground(Work work, Done done) {
    // Passing lifetime_ makes runOffMain skip the completion once the coordinator is destroyed, so
    // `done` never sees a dangling `this`.
    runOffMain(background_, BackgroundRunner::Priority::userInitiated, main_, lifetime_, std::move(work),
               [this, done = std::move(done)](auto outcome) mutable {
                   // The provider's calls report their own failures; anything else is a fault.
                   if (!outcome.ok()) {
                       // The state is left as it was, and `done` does not run.
                       Log::app().error("auth background step failed: {}", describeError(outcome.error()));
                       return;
                   }
                   done(*this, std::move(outcome.value()));
               });
}

// The state is stored before the callback fires, so a listener that reads state() sees the new
// value.
void AuthCoordinator::publish(State next) {
    state_.set(next);
    if (onStateChange) onStateChange(next);
}

void AuthCoordinator::restore() {
    // The provider is captured as a shared_ptr copy, so the work keeps it alive even if the
    // coordinator goes first.
    inBackground([provider = provider_] { return provider->restore(); },
                 [](AuthCoordinator& self, std::optional<AuthSession> restored) {
                     // This is also the path when loading failed, because the provider's restore
                     // logs storage errors and returns nothing.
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
    // Busy is set and the old error cleared before the work is queued, so the view updates at
    // once.
    isBusy_.set(true);
    errorMessage_.set(std::nullopt);
    runOffMain(background_, BackgroundRunner::Priority::userInitiated, main_, lifetime_, std::move(work),
               [this, onSuccess = std::move(onSuccess), operation,
                fallback](Outcome<std::optional<AuthSession>> outcome) mutable {
                   if (outcome.ok()) {
                       onSuccess(*this, outcome.value());
                   } else {
                       // The failure's sentence is shown to the user, but only describeError's
                       // detail goes to the log.
                       errorMessage_.set(userMessageOr(outcome.error(), fallback));
                       Log::app().error("auth {} failed: {}", operation, describeError(outcome.error()));
                   }
                   // Busy is cleared on both the success path and the failure path.
                   isBusy_.set(false);
               });
}

void AuthCoordinator::sendCode(std::string_view email) {
    std::string address = trimmed(email);
    // Input that was only white space is rejected here without any request, so busy is never set.
    if (address.empty()) {
        errorMessage_.set("Enter your email address.");
        return;
    }
    request(
        [api = api_, address]() -> std::optional<AuthSession> {
            api->sendOTP(address);
            // Sending a code yields no session; nullopt fits the optional type that request
            // expects.
            return std::nullopt;
        },
        [address](AuthCoordinator& self, const std::optional<AuthSession>&) {
            // The cooldown clock starts only once the service has accepted the request.
            self.lastCodeSentAt_ = self.now_();
            self.publish(State::codeSent(address));
            Log::app().info("auth code sent");
        },
        "sendCode", "Couldn't send the code. Please try again.");
}

int AuthCoordinator::secondsUntilResend() const {
    if (!lastCodeSentAt_) return 0;
    // For example, with a cooldown of 20 and a code sent at 100.0: at 105.3 the remaining 14.7
    // rounds up to 15; at 120.0 or later the result is 0.
    const double remaining = resendCooldown - (now_() - *lastCodeSentAt_);
    return remaining > 0 ? static_cast<int>(std::ceil(remaining)) : 0;
}

void AuthCoordinator::resendCode() {
    // Outside codeSent there is no address to resend to, so the call is ignored without a message.
    if (state_.get().kind != State::Case::codeSent) return;
    if (const int seconds = secondsUntilResend(); seconds >= 1) {
        errorMessage_.set("Please wait " + std::to_string(seconds) + "s before requesting another code.");
        return;
    }
    request(
        [api = api_, address = state_.get().email]() -> std::optional<AuthSession> {
            api->sendOTP(address);
            return std::nullopt;
        },
        [](AuthCoordinator& self, const std::optional<AuthSession>&) {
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
        [api = api_, provider = provider_, address = state_.get().email,
         typed]() -> std::optional<AuthSession> {
            AuthSession session = api->verifyOTP(address, typed);
            // The provider adopts the session before the main thread hears of it, so once signedIn
            // is published, accessToken already has a session to use.
            provider->adopt(session);
            return session;
        },
        [](AuthCoordinator& self, const std::optional<AuthSession>& session) {
            // Every successful run of the work returns a session, so the optional holds one here.
            self.publish(State::signedIn(session->email));
            Log::app().info("auth signed in");
        },
        "verifyCode", "That code didn't work. Please try again.");
}

// Only local state changes; the provider and stored session are not touched.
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

// Shared by sign-out and expiry, which differ only in the error sentence and the log line.
void AuthCoordinator::endSession(bool expired, std::function<void()> then) {
    inBackground(
        [provider = provider_] {
            provider->logout();
            // The bool is only there to give `done` a value; the provider's logout catches the
            // service's failure itself.
            return true;
        },
        [expired, then = std::move(then)](AuthCoordinator& self, bool) {
            self.publish(State::signedOut());
            if (expired) {
                // The sentence that reported the expiry stays for the sign-in window.
                Log::app().error("auth session expired mid-use; signed out");
            } else {
                // A plain sign-out wipes any old sentence; an expiry keeps it.
                self.errorMessage_.set(std::nullopt);
                Log::app().info("auth signed out");
            }
            if (then) then();
        });
}

void AuthCoordinator::sessionDropped() {
    // Asked in the background, as every call of the provider is.
    inBackground([provider = provider_] { return provider->currentSession().has_value(); },
                 [](AuthCoordinator& self, bool stillSignedIn) {
                     // A sign-in may have happened between the drop and this check, and a
                     // coordinator that is not signed in has nothing to end, so both cases publish
                     // nothing.
                     if (stillSignedIn || !self.isSignedIn()) return;
                     self.publish(State::signedOut());
                     Log::app().error("auth session expired mid-use; signed out");
                 });
}

bool AuthCoordinator::isSignedIn() const {
    return state_.get().kind == State::Case::signedIn;
}

// Empty outside signedIn, even in codeSent where the state holds an address.
std::optional<std::string> AuthCoordinator::signedInEmail() const {
    if (!isSignedIn()) return std::nullopt;
    return state_.get().email;
}

}  // namespace tellwick
