#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "auth/SessionStorage.h"
#include "foundation/TWXError.h"

namespace tellwick::testing {

// Keeps the stored form as text, so a test can plant an unreadable item; each operation can be
// made to fail, or to wait like a keyring whose unlock prompt nobody answers.
class FakeSessionStorage final : public SessionStorage {
  public:
    // How long a held call waits before it gives up, as the real store gives up on a prompt.
    static constexpr std::chrono::seconds kPromptTimeout{10};

    std::optional<AuthSession> load() override {
        std::unique_lock lock(mutex_);
        waitWhileHeld(lock, "load");
        if (loadError) throw *loadError;
        if (!stored) return std::nullopt;
        return decodeSession(*stored);
    }
    void save(const AuthSession& session) override {
        std::unique_lock lock(mutex_);
        ++saves;
        waitWhileHeld(lock, "save " + session.accessToken);
        if (saveError) throw *saveError;
        stored = encodeSession(session);
    }
    void clear() override {
        std::unique_lock lock(mutex_);
        ++clears;
        waitWhileHeld(lock, "clear");
        if (clearError) throw *clearError;
        stored.reset();
    }

    std::optional<AuthSession> storedSession() {
        std::lock_guard lock(mutex_);
        if (!stored) return std::nullopt;
        return decodeSession(*stored);
    }

    // From now on every call waits until release(), at most kPromptTimeout.
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    // Blocks until a call is waiting in hold (at most kPromptTimeout); false if none came.
    bool waitForHeldCall() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPromptTimeout, [&] { return waiting_ > 0; });
    }
    int callsWaiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    // Calls that gave up waiting, and every call in the order it completed ("save <token>",
    // "clear", "load").
    int gaveUp() {
        std::lock_guard lock(mutex_);
        return gaveUp_;
    }
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    // Set before the code under test runs.
    std::optional<std::string> stored;
    std::optional<TWXError> loadError, saveError, clearError;
    int saves = 0, clears = 0;

  private:
    void waitWhileHeld(std::unique_lock<std::mutex>& lock, std::string call) {
        if (held_) {
            ++waiting_;
            changed_.notify_all();
            const bool released = changed_.wait_for(lock, kPromptTimeout, [&] { return !held_; });
            --waiting_;
            if (!released) {
                ++gaveUp_;
                throw TWXError(TWXError::Code::unexpected,
                               "Couldn't access your saved sign-in. Please sign in again.",
                               "secret service " + call + " timed out (test prompt)");
            }
        }
        calls_.push_back(std::move(call));
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    int waiting_ = 0;
    int gaveUp_ = 0;
    std::vector<std::string> calls_;
};

inline TWXError storageFailure() {
    return TWXError(TWXError::Code::unexpected, "Couldn't access your saved sign-in. Please sign in again.",
                    "secret service save: secret_password_store failed (GError=test 1: boom)");
}

}  // namespace tellwick::testing
