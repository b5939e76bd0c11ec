/*
 * Tests SupabaseTokenProvider with the fake auth API, the fake session storage and a settable
 * clock. The cases cover when a token counts as due and how concurrent callers share one refresh.
 * They check that a failed refresh signs out every waiter, and that a logout or new sign-in made
 * during a refresh wins over that refresh's late outcome. Others cover how restore, persist and
 * logout handle storage failures, and that a keyring stuck waiting delays only the storage writes.
 * Threads are coordinated through the fakes' gates and by counting clock reads, polling with a
 * 10-second deadline rather than relying on fixed delays.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "ErrorOf.h"
#include "FakeAuthAPI.h"
#include "FakeSessionStorage.h"
#include "auth/SupabaseTokenProvider.h"
#include "foundation/Log.h"

namespace tellwick {
namespace {

using testing::FakeAuthAPI;
using testing::FakeSessionStorage;
using Code = TWXError::Code;
using testing::errorOf;

// Wall-clock seconds since 1970 of the reference date plus 1000 s: sessions count from 2001.
constexpr double kNow = kReferenceDateSince1970 + 1000;

class SupabaseTokenProviderTest : public ::testing::Test {
  protected:
    SupabaseTokenProviderTest() {
        // The default refresh answer is a new token pair due 3600 s after now with an empty email,
        // which the provider is expected to replace with the previous email.
        api->onRefresh = [](const std::string&) { return AuthSession{"at-2", "rt-2", 1000 + 3600, ""}; };
    }

    std::shared_ptr<SupabaseTokenProvider> makeProvider() {
        return std::make_shared<SupabaseTokenProvider>(
            api, storage,
            [this] {
                ++clockReads;
                return now.load();
            },
            SupabaseTokenProvider::Options{.skew = 60});
    }
    // A caller reads the clock under the provider's lock and, finding the token due, starts or
    // joins the refresh before letting go: after `count` reads, that many callers hold the
    // refresh, however late their threads were scheduled.
    bool waitForClockReads(int count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (clockReads.load() < count) {
            // Gives up after 10 s instead of hanging, so the test can still open the gate and fail
            // cleanly.
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    template <typename Condition>
    static bool waitUntil(Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // A session that expires `secondsLeft` after now.
    static AuthSession sessionExpiringIn(double secondsLeft) {
        // The expiry 1000 + secondsLeft lines up with kNow, which is the reference date plus 1000
        // s; for example, secondsLeft 0 gives 1000, which is due already.
        return AuthSession{"at-1", "rt-1", 1000 + secondsLeft, "user@example.com"};
    }

    std::shared_ptr<FakeAuthAPI> api = std::make_shared<FakeAuthAPI>();
    std::shared_ptr<FakeSessionStorage> storage = std::make_shared<FakeSessionStorage>();
    std::atomic<double> now{kNow};
    std::atomic<int> clockReads{0};
};

TEST_F(SupabaseTokenProviderTest, WithoutASessionFailsNotAuthenticatedAndSendsNothing) {
    auto provider = makeProvider();
    const auto error = errorOf([&] { provider->accessToken({}); });
    EXPECT_EQ(error, TWXError(Code::notAuthenticated, "Sign in to dictate.", "token provider: no session"));
    EXPECT_TRUE(api->calls().empty());
}

TEST_F(SupabaseTokenProviderTest, RefreshesFromSkewSecondsBeforeExpiry) {
    struct Row {
        double secondsLeft;
        const char* token;
        std::size_t refreshes;
    };
    // The rows bracket the skew: with 61 or 60.001 s left, at-1 is kept and nothing is refreshed;
    // at exactly 60 s, or 5 s past expiry, one refresh hands out at-2.
    for (const Row row :
         {Row{61, "at-1", 0}, Row{60.001, "at-1", 0}, Row{60, "at-2", 1}, Row{-5, "at-2", 1}}) {
        // Each row gets a fresh API so its refresh count starts at zero; makeProvider reads the
        // member, so the member is replaced before the provider is made.
        api = std::make_shared<FakeAuthAPI>();
        api->onRefresh = [](const std::string&) { return AuthSession{"at-2", "rt-2", 1000 + 3600, ""}; };
        auto provider = makeProvider();
        provider->adopt(sessionExpiringIn(row.secondsLeft));
        EXPECT_EQ(provider->accessToken({}), row.token) << row.secondsLeft;
        EXPECT_EQ(api->count("refresh rt-1"), row.refreshes) << row.secondsLeft;
    }
}

TEST_F(SupabaseTokenProviderTest, ConcurrentCallersShareOneRefresh) {
    auto provider = makeProvider();
    provider->adopt(sessionExpiringIn(10));
    api->holdRefresh();
    std::vector<std::future<std::string>> tokens;
    for (int i = 0; i < 3; ++i) {
        tokens.push_back(std::async(std::launch::async, [&] { return provider->accessToken({}); }));
    }
    EXPECT_TRUE(waitForClockReads(3));  // released either way, so no caller is left waiting
    api->releaseRefresh();
    for (auto& token : tokens) EXPECT_EQ(token.get(), "at-2");
    // One refresh for three callers shows that the later callers joined the first caller's
    // outcome.
    EXPECT_EQ(api->count("refresh"), 1u);
}

TEST_F(SupabaseTokenProviderTest, ARefreshWithoutEmailKeepsThePreviousOneInMemoryAndStorage) {
    auto provider = makeProvider();
    provider->adopt(sessionExpiringIn(0));
    EXPECT_EQ(provider->accessToken({}), "at-2");
    const AuthSession expected{"at-2", "rt-2", 1000 + 3600, "user@example.com"};
    EXPECT_EQ(provider->currentSession(), expected);
    // Writes to storage can still be pending, so flushStorage comes before every check of the fake
    // storage.
    provider->flushStorage();
    EXPECT_EQ(storage->storedSession(), expected);
}

TEST_F(SupabaseTokenProviderTest, AFailedRefreshSignsOutEveryWaiterAndReportsTheDrop) {
    const TWXError offline(Code::networkUnreachable, "Couldn't reach the sign-in service.",
                           "auth refresh transport error: curl 7 — Couldn't connect to server");
    api->onRefresh = [&](const std::string&) -> AuthSession { throw offline; };
    auto provider = makeProvider();
    provider->adopt(sessionExpiringIn(0));
    std::atomic<int> drops{0};
    provider->setOnSessionDropped([&] { ++drops; });
    api->holdRefresh();
    auto first = std::async(std::launch::async, [&] { return errorOf([&] { provider->accessToken({}); }); });
    // The second caller starts only once the refresh is in flight, so it must join that refresh
    // rather than start its own.
    api->waitForCalls("refresh", 1);
    auto second = std::async(std::launch::async, [&] { return errorOf([&] { provider->accessToken({}); }); });
    EXPECT_TRUE(waitForClockReads(2));  // released either way, so no caller is left waiting
    api->releaseRefresh();

    // Both waiters get the same transport error unchanged. Then the session is gone from memory
    // and storage, the drop callback has fired once, and a later call fails as notAuthenticated.
    EXPECT_EQ(first.get(), offline);
    EXPECT_EQ(second.get(), offline);
    EXPECT_EQ(api->count("refresh"), 1u);
    EXPECT_FALSE(provider->currentSession());
    provider->flushStorage();
    EXPECT_FALSE(storage->stored);
    EXPECT_EQ(drops.load(), 1);
    EXPECT_EQ(errorOf([&] { provider->accessToken({}); }).code, Code::notAuthenticated);
}

TEST_F(SupabaseTokenProviderTest, AnErrorOfAnotherKindBecomesSessionExpired) {
    api->onRefresh = [](const std::string&) -> AuthSession { throw std::runtime_error("substitute broke"); };
    auto provider = makeProvider();
    provider->adopt(sessionExpiringIn(0));
    // A non-TWXError failure maps to sessionExpired, and its what() text is carried into the debug
    // detail.
    EXPECT_EQ(errorOf([&] { provider->accessToken({}); }),
              TWXError(Code::sessionExpired, "Your session expired — sign in again.",
                       "token refresh failed: substitute broke"));
}

TEST_F(SupabaseTokenProviderTest, AStoppedWaiterLeavesWhileTheSharedRefreshLands) {
    auto provider = makeProvider();
    provider->adopt(sessionExpiringIn(0));
    api->holdRefresh();
    std::stop_source stop;
    auto stopped = std::async(std::launch::async,
                              [&] { return errorOf([&] { provider->accessToken(stop.get_token()); }); });
    api->waitForCalls("refresh", 1);
    stop.request_stop();
    // The stopped caller leaves with networkUnreachable while the refresh is still held; once
    // released, that same refresh serves the next caller without a second one.
    EXPECT_EQ(stopped.get().code, Code::networkUnreachable);
    api->releaseRefresh();
    EXPECT_EQ(provider->accessToken({}), "at-2");
    EXPECT_EQ(api->count("refresh"), 1u);
}

TEST_F(SupabaseTokenProviderTest, ASuccessThatLandsAfterLogoutStaysOut) {
    auto provider = makeProvider();
    provider->adopt(sessionExpiringIn(0));
    // The flush makes the adopt's save land first, so it is the single save counted at the end.
    provider->flushStorage();
    api->holdRefresh();
    auto caller = std::async(std::launch::async, [&] { return provider->accessToken({}); });
    api->waitForCalls("refresh", 1);
    // This logout happens while the refresh is held, so the refreshed session that lands
    // afterwards must be neither installed nor stored.
    provider->logout();
    api->releaseRefresh();
    EXPECT_EQ(caller.get(), "at-2");  // the caller still gets its outcome
    EXPECT_FALSE(provider->currentSession());
    provider->flushStorage();
    EXPECT_FALSE(storage->stored);
    EXPECT_EQ(storage->saves, 1);  // the adopt only
}

TEST_F(SupabaseTokenProviderTest, AFailureThatLandsAfterANewSignInLeavesTheNewSession) {
    api->onRefresh = [](const std::string&) -> AuthSession {
        throw TWXError(Code::sessionExpired, "Your session expired — sign in again.",
                       "auth refresh: HTTP 401");
    };
    auto provider = makeProvider();
    std::atomic<int> drops{0};
    provider->setOnSessionDropped([&] { ++drops; });
    provider->adopt(sessionExpiringIn(0));
    api->holdRefresh();
    auto caller = std::async(std::launch::async, [&] { return errorOf([&] { provider->accessToken({}); }); });
    api->waitForCalls("refresh", 1);
    // A logout and then a new sign-in happen while the old refresh is held. Its 401 still reaches
    // its own caller, but it must not sign out the new session or fire the drop callback.
    provider->logout();
    const AuthSession fresh{"at-new", "rt-new", 1000 + 3600, "new@example.com"};
    provider->adopt(fresh);
    api->releaseRefresh();
    EXPECT_EQ(caller.get().code, Code::sessionExpired);
    EXPECT_EQ(provider->currentSession(), fresh);
    provider->flushStorage();
    EXPECT_EQ(storage->storedSession(), fresh);
    EXPECT_EQ(drops.load(), 0);
    EXPECT_EQ(provider->accessToken({}), "at-new");
}

TEST_F(SupabaseTokenProviderTest, ADueNewSessionDoesNotJoinTheOldSessionsRefresh) {
    api->onRefresh = [](const std::string& rt) {
        return AuthSession{"from-" + rt, "rt-x", 1000 + 3600, "e"};
    };
    auto provider = makeProvider();
    provider->adopt(sessionExpiringIn(0));
    api->holdRefresh();
    auto old = std::async(std::launch::async, [&] { return provider->accessToken({}); });
    api->waitForCalls("refresh", 1);
    // The new session is due at once, since its expiresAt of 1000 equals now. Its caller therefore
    // starts its own refresh with rt-b instead of waiting on the held rt-1 refresh.
    provider->adopt(AuthSession{"at-b", "rt-b", 1000, "b@example.com"});
    auto fresh = std::async(std::launch::async, [&] { return provider->accessToken({}); });
    // Both refreshes are logged before the gate, so this shows the second one started while the
    // first was still held.
    api->waitForCalls("refresh rt-b", 1);
    api->releaseRefresh();
    // onRefresh puts the refresh token into the access token, so each result shows which refresh
    // produced it; the newer one ends up current.
    EXPECT_EQ(old.get(), "from-rt-1");
    EXPECT_EQ(fresh.get(), "from-rt-b");
    EXPECT_EQ(provider->currentSession()->accessToken, "from-rt-b");
}

TEST_F(SupabaseTokenProviderTest, LogoutClearsStorageAndTellsTheServiceOnlyWithASession) {
    // The capture collects log lines so the test can check what logout reported.
    Log::Capture capture;
    auto provider = makeProvider();
    // With no session, logout still clears storage once but sends nothing to the service.
    provider->logout();
    EXPECT_TRUE(api->calls().empty());
    EXPECT_EQ(storage->clears, 1);

    provider->adopt(sessionExpiringIn(3600));
    storage->clearError = testing::storageFailure();
    api->onLogout = [](const std::string&) {
        throw TWXError(Code::networkUnreachable, "Couldn't reach the sign-in service.",
                       "auth logout transport error");
    };
    // Both the clear and the service logout fail here; logout still drops the session and logs
    // each failure instead of throwing.
    provider->logout();
    EXPECT_EQ(api->calls(), std::vector<std::string>{"logout at-1"});
    EXPECT_FALSE(provider->currentSession());
    EXPECT_TRUE(capture.hasLine(
        "app", "token provider clear (secret service) failed: " + testing::storageFailure().debugDetail));
    EXPECT_TRUE(
        capture.hasLine("app", "token provider logout (best-effort) failed: auth logout transport error"));
}

TEST_F(SupabaseTokenProviderTest, RestoreLoadsTheStoredSessionOrLogsAndKeepsAnUnreadableItem) {
    storage->stored = encodeSession(sessionExpiringIn(3600));
    EXPECT_EQ(makeProvider()->restore(), sessionExpiringIn(3600));

    Log::Capture capture;
    // This stored item has no "email". Restore returns nothing, logs why without any token text,
    // and leaves the item in storage.
    storage->stored = R"({"accessToken":"secret-at","refreshToken":"secret-rt","expiresAt":1})";
    auto provider = makeProvider();
    EXPECT_EQ(provider->restore(), std::nullopt);
    EXPECT_FALSE(provider->currentSession());
    EXPECT_TRUE(storage->stored);
    EXPECT_TRUE(capture.hasLine(
        "app", "token provider restore failed: stored session unreadable: missing \"email\""));
    // "secret-" is the prefix of both planted tokens, so no log line may contain it.
    EXPECT_FALSE(capture.contains("secret-"));
}

TEST_F(SupabaseTokenProviderTest, AFailedStoreIsLoggedAndTheSessionStaysCurrent) {
    Log::Capture capture;
    // A failing save is only logged with its debug detail; the adopted session keeps serving
    // tokens.
    storage->saveError = testing::storageFailure();
    auto provider = makeProvider();
    provider->adopt(sessionExpiringIn(3600));
    EXPECT_EQ(provider->accessToken({}), "at-1");
    provider->flushStorage();
    EXPECT_TRUE(
        capture.hasLine("app", "token provider persist failed: " + testing::storageFailure().debugDetail));
}

// A keyring that shows an unlock prompt nobody answers: its calls wait (here until released, at
// most the fake's prompt timeout). Nothing but the storage itself may wait with them.
TEST_F(SupabaseTokenProviderTest, AKeyringThatWaitsHoldsUpNeitherASignInNorATokenNorARefresh) {
    storage->hold();
    auto provider = makeProvider();
    provider->adopt(sessionExpiringIn(3600));
    // The adopt's save is now stuck in the held store, yet accessToken still answers at once.
    ASSERT_TRUE(storage->waitForHeldCall());
    EXPECT_EQ(provider->accessToken({}), "at-1");

    // A due token is refreshed and handed out while the new session's store still waits.
    now = now + 3600;
    // After now advances by 3600 s, at-1's expiry of 1000 + 3600 is 0 s away, within the skew, so
    // this call refreshes.
    EXPECT_EQ(provider->accessToken({}), "at-2");
    // Only the adopt's save waits in the keyring; the refreshed session's store has not reached
    // it.
    EXPECT_EQ(storage->callsWaiting(), 1);

    storage->release();
    provider->flushStorage();
    // Nothing timed out, and the last write stored the refreshed session with the email carried
    // over.
    EXPECT_EQ(storage->gaveUp(), 0);
    EXPECT_EQ(storage->storedSession(), (AuthSession{"at-2", "rt-2", 1000 + 3600, "user@example.com"}));
}

TEST_F(SupabaseTokenProviderTest, AWaitingRestoreNeitherBlocksTokensNorOverwritesANewerSignIn) {
    storage->stored = encodeSession(sessionExpiringIn(3600));
    storage->hold();
    auto provider = makeProvider();
    // Restore runs on its own thread because its load waits in the held store.
    auto restored = std::async(std::launch::async, [&] { return provider->restore(); });
    ASSERT_TRUE(storage->waitForHeldCall());
    // While restore waits there is no session yet, so accessToken fails at once instead of waiting
    // behind the load.
    EXPECT_EQ(errorOf([&] { provider->accessToken({}); }).code, Code::notAuthenticated);
    const AuthSession fresh{"at-new", "rt-new", 1000 + 3600, "new@example.com"};
    provider->adopt(fresh);
    storage->release();
    // Restore returns the newer sign-in rather than the session it loaded late, and that sign-in
    // also stays current and stored.
    EXPECT_EQ(restored.get(), fresh);
    EXPECT_EQ(provider->currentSession(), fresh);
    provider->flushStorage();
    EXPECT_EQ(storage->gaveUp(), 0);
    EXPECT_EQ(storage->storedSession(), fresh);
}

// Writes land in the order of the changes that asked for them, whatever waited: a sign-out is
// never undone by the store of an earlier session finishing late.
TEST_F(SupabaseTokenProviderTest, StoredStateFollowsTheLastChangeWhileTheKeyringWaits) {
    const AuthSession a{"at-a", "rt-a", 1000 + 3600, "a@example.com"};
    const AuthSession b{"at-b", "rt-b", 1000 + 3600, "b@example.com"};
    struct Row {
        const char* name;
        std::vector<std::optional<AuthSession>> changes;  // a session: adopt it; nothing: log out
        std::optional<AuthSession> stored;
    };
    const Row rows[] = {
        {"sign-in, sign-out", {a, std::nullopt}, std::nullopt},
        {"sign-in, sign-in, sign-out", {a, b, std::nullopt}, std::nullopt},
        {"sign-in, sign-in", {a, b}, b},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets fresh storage, and it is replaced before makeProvider reads the member.
        storage = std::make_shared<FakeSessionStorage>();
        storage->hold();
        auto provider = makeProvider();
        // The first change is always a sign-in with a, and its save is the call that blocks in the
        // held store.
        provider->adopt(*row.changes.front());
        ASSERT_TRUE(storage->waitForHeldCall());  // the first store is stuck in the keyring
        // The later changes from another thread: a sign-out waits for its clear.
        auto user = std::async(std::launch::async, [&] {
            for (std::size_t i = 1; i < row.changes.size(); ++i) {
                if (row.changes[i]) {
                    provider->adopt(*row.changes[i]);
                } else {
                    provider->logout();
                }
            }
        });
        // Every change has been made (each final state is reached by the last change only) before
        // the first store lands; a sign-out, which waits for its clear, comes last.
        EXPECT_TRUE(waitUntil([&] { return provider->currentSession() == row.stored; }));
        storage->release();
        user.get();
        provider->flushStorage();
        EXPECT_EQ(provider->currentSession(), row.stored);
        EXPECT_EQ(storage->storedSession(), row.stored);
        const auto calls = storage->calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front(), "save at-a");
        // The first write is always a's save, and the last one matches the final state: either the
        // last session's save or a clear.
        EXPECT_EQ(calls.back(), row.stored ? "save " + row.stored->accessToken : "clear");
    }
}

}  // namespace
}  // namespace tellwick
