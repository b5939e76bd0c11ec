/*
 * Stands in for the auth service in tests. Each override first appends a text line such as "verify
 * <email> <code>" to a shared log, then hands off to the matching public hook. One mutex and one
 * condition variable guard both the log and the refresh gate, so waitForCalls wakes on every
 * recorded call and a held refresh wakes on releaseRefresh. verifyOTP and refresh call their hooks
 * without checking them, so a test must set those two before they are reached.
 */
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "auth/SupabaseAuthAPI.h"

namespace tellwick::testing {

// Answers through per-operation hooks (which may throw) and records every call. A held refresh
// blocks until released.
class FakeAuthAPI final : public SupabaseAuthAPI {
  public:
    void sendOTP(const std::string& email) override {
        record("otp " + email);
        if (onSendOTP) onSendOTP(email);
    }
    AuthSession verifyOTP(const std::string& email, const std::string& code) override {
        record("verify " + email + " " + code);
        return onVerify(email, code);
    }
    AuthSession refresh(const std::string& refreshToken) override {
        // The call is logged before the gate, so waitForCalls("refresh", 1) returns once a refresh
        // is in flight even while it is still held.
        record("refresh " + refreshToken);
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !refreshHeld_; });
        // The lock is dropped before the hook runs, so a hook may call count or calls without
        // deadlocking on the non-recursive mutex.
        lock.unlock();
        return onRefresh(refreshToken);
    }
    void logout(const std::string& accessToken) override {
        record("logout " + accessToken);
        if (onLogout) onLogout(accessToken);
    }

    void holdRefresh() {
        std::lock_guard lock(mutex_);
        refreshHeld_ = true;
    }
    void releaseRefresh() {
        {
            std::lock_guard lock(mutex_);
            refreshHeld_ = false;
        }
        changed_.notify_all();
    }
    // Blocks until `count` calls starting with `prefix` were made.
    void waitForCalls(const std::string& prefix, std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return countLocked(prefix) >= count; });
    }
    std::size_t count(const std::string& prefix) {
        std::lock_guard lock(mutex_);
        return countLocked(prefix);
    }
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    std::function<void(const std::string&)> onSendOTP;
    std::function<AuthSession(const std::string&, const std::string&)> onVerify;
    std::function<AuthSession(const std::string&)> onRefresh;
    std::function<void(const std::string&)> onLogout;

  private:
    void record(std::string call) {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(std::move(call));
        }
        // The notify comes after unlocking; each waiter re-checks its own condition under the
        // lock.
        changed_.notify_all();
    }
    std::size_t countLocked(const std::string& prefix) const {
        std::size_t n = 0;
        // rfind at position 0 is a starts-with test: "refresh rt-1" counts for the prefixes
        // "refresh" and "refresh rt-1", but not for "verify".
        for (const auto& call : calls_) n += call.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool refreshHeld_ = false;
    std::vector<std::string> calls_;
};

}  // namespace tellwick::testing
