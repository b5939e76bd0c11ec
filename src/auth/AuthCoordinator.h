#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "auth/SupabaseAuthAPI.h"
#include "auth/SupabaseTokenProvider.h"
#include "foundation/BackgroundRunner.h"
#include "foundation/Clock.h"
#include "foundation/MainExecutor.h"
#include "foundation/MainThreadHop.h"
#include "foundation/Observable.h"

namespace tellwick {

// The sign-in model the views and the shell talk to: e-mail one-time-code sign-in, restore at
// launch, sign-out. Main thread only (made and destroyed there too); its requests run on the
// background runner and their results come back through the main executor, to a coordinator that
// still exists.
class AuthCoordinator {
  public:
    struct State {
        enum class Case { codeSent, signedIn, signedOut };

        static State codeSent(std::string email) { return {Case::codeSent, std::move(email)}; }
        static State signedIn(std::string email) { return {Case::signedIn, std::move(email)}; }
        static State signedOut() { return {Case::signedOut, {}}; }

        Case kind = Case::signedOut;
        std::string email;  // empty for signedOut

        bool operator==(const State&) const = default;
    };

    static constexpr double resendCooldown = 20;

    // Also tells the provider to report a session it dropped after a failed refresh. `main` and
    // `background` are the application's: both outlive the coordinator, and the runner's jobs
    // end (it joins them) before `main` goes.
    AuthCoordinator(std::shared_ptr<SupabaseAuthAPI> api, std::shared_ptr<SupabaseTokenProvider> provider,
                    WallClock now, MainExecutor& main, BackgroundRunner& background);
    ~AuthCoordinator();
    AuthCoordinator(const AuthCoordinator&) = delete;
    AuthCoordinator& operator=(const AuthCoordinator&) = delete;

    Observable<State>& state() { return state_; }
    Observable<bool>& isBusy() { return isBusy_; }
    Observable<std::optional<std::string>>& errorMessage() { return errorMessage_; }
    // Called after each state change with the new state.
    std::function<void(const State&)> onStateChange;

    void restore();
    void sendCode(std::string_view email);
    int secondsUntilResend() const;
    void resendCode();
    void verifyCode(std::string_view code);
    void markSignedOut();
    // `then` runs on the main thread once the state has been published.
    void signOut(std::function<void()> then = {});
    void handleSessionExpired(std::function<void()> then = {});
    bool isSignedIn() const;
    std::optional<std::string> signedInEmail() const;

  private:
    // Runs `work` in the background, then `done` on the main thread unless the coordinator is gone.
    template <typename Work, typename Done>
    void inBackground(Work work, Done done);
    // One request to the service: busy and no error while it runs, then the success step, or the
    // failure's sentence (`fallback` for errors that carry none) and its log line.
    template <typename Work, typename Success>
    void request(Work work, Success onSuccess, const char* operation, const char* fallback);
    void publish(State next);
    void endSession(bool expired, std::function<void()> then);
    void sessionDropped();

    std::shared_ptr<SupabaseAuthAPI> api_;
    std::shared_ptr<SupabaseTokenProvider> provider_;
    WallClock now_;
    MainExecutor& main_;
    BackgroundRunner& background_;
    std::optional<double> lastCodeSentAt_;

    Observable<State> state_{State::signedOut()};
    Observable<bool> isBusy_{false};
    Observable<std::optional<std::string>> errorMessage_;
    Lifetime lifetime_;
};

}  // namespace tellwick
