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
// Storage writes (a keyring that may prompt) run on a thread of the provider's own, in the order
// of the changes that asked for them, and nothing waits for them but `logout()` and
// `flushStorage()`: a keyring nobody answers holds up neither a sign-in nor a token. Operations
// may still block (a refresh, the restore's read, the sign-out): call them from worker threads
// only. Refreshes run on threads the provider owns; destroying it waits for a refresh on the wire
// to end and makes the storage writes still asked for.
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

    // Loads the stored session and makes it current; a storage failure counts as no session. A
    // sign-in or sign-out made while the read waited wins over what was read, and is returned.
    std::optional<AuthSession> restore();
    // Makes a freshly verified session current at once; it is stored in the background.
    void adopt(const AuthSession& session);
    // Forgets the session, clears storage (waiting for that) and tells the service (best effort).
    // Never fails.
    void logout();
    std::optional<AuthSession> currentSession() const;
    // Returns once every storage write asked for so far has been made or has failed. Not needed
    // for correctness: writes are ordered among themselves whatever the caller does.
    void flushStorage();

    // Called on a worker thread whenever a failed refresh has dropped the current session, so
    // that whoever shows the sign-in state learns it. Set once, before the provider is used.
    void setOnSessionDropped(std::function<void()> callback);

  private:
    struct Core;
    std::shared_ptr<Core> core_;
    // Two, so that the refresh of a newly adopted session never queues behind a stale one.
    ThreadPoolRunner refreshes_{
        {.threads = 2, .name = "tellwick-tokens"}};  // last: joined before the core is let go
};

}  // namespace tellwick
