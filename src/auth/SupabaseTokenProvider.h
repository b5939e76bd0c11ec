#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "auth/AuthSession.h"
#include "auth/SessionStorage.h"
#include "auth/SupabaseAuthAPI.h"
#include "foundation/AccessTokenProvider.h"
#include "foundation/BackgroundRunner.h"
#include "foundation/Clock.h"

namespace tellwick {

// Holds the one current session, hands out its access token and refreshes it `Options::skew`
// seconds before it expires. Callers that find the token due while a refresh runs share that refresh.
// Every operation blocks (storage, the service): call them from worker threads only. Refreshes run
// on threads the provider owns; destroying it waits for a refresh on the wire to end.
class SupabaseTokenProvider final : public AccessTokenProvider {
  public:
    struct Options {
        // Seconds before its expiry from which a token counts as due for a refresh.
        double skew;
    };

    SupabaseTokenProvider(std::shared_ptr<SupabaseAuthAPI> api, std::shared_ptr<SessionStorage> storage,
                          WallClock now, Options options);
    ~SupabaseTokenProvider() override;
    SupabaseTokenProvider(const SupabaseTokenProvider&) = delete;
    SupabaseTokenProvider& operator=(const SupabaseTokenProvider&) = delete;

    // The current token, refreshed first when due. Throws TWXError: notAuthenticated without a
    // session, the refresh's error when a due refresh fails (which also signs the provider out).
    // A stop ends only this caller's wait; the shared refresh goes on.
    std::string accessToken(std::stop_token stop) override;

    // Loads the stored session and makes it current; a storage failure counts as no session.
    std::optional<AuthSession> restore();
    // Makes a freshly verified session current and stores it.
    void adopt(const AuthSession& session);
    // Forgets the session, clears storage and tells the service (best effort). Never fails.
    void logout();
    std::optional<AuthSession> currentSession() const;

    // Called on a worker thread whenever a failed refresh has dropped the current session, so
    // that whoever shows the sign-in state learns it. Set once, before the provider is used.
    void setOnSessionDropped(std::function<void()> callback);

  private:
    struct Core;
    std::shared_ptr<Core> core_;
    // Two, so that the refresh of a newly adopted session never queues behind a stale one.
    ThreadPoolRunner refreshes_{2};  // last: joined before the core is let go
};

}  // namespace tellwick
