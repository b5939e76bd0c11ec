#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "auth/SessionStorage.h"
#include "foundation/TWXError.h"

namespace tellwick::testing {

// Keeps the stored form as text, so a test can plant an unreadable item; each operation can be
// made to fail.
class FakeSessionStorage final : public SessionStorage {
  public:
    std::optional<AuthSession> load() override {
        std::lock_guard lock(mutex_);
        if (loadError) throw *loadError;
        if (!stored) return std::nullopt;
        return decodeSession(*stored);
    }
    void save(const AuthSession& session) override {
        std::lock_guard lock(mutex_);
        ++saves;
        if (saveError) throw *saveError;
        stored = encodeSession(session);
    }
    void clear() override {
        std::lock_guard lock(mutex_);
        ++clears;
        if (clearError) throw *clearError;
        stored.reset();
    }

    std::optional<AuthSession> storedSession() {
        std::lock_guard lock(mutex_);
        if (!stored) return std::nullopt;
        return decodeSession(*stored);
    }

    // Set before the code under test runs.
    std::optional<std::string> stored;
    std::optional<TWXError> loadError, saveError, clearError;
    int saves = 0, clears = 0;

  private:
    std::mutex mutex_;
};

inline TWXError storageFailure() {
    return TWXError(TWXError::Code::unexpected, "Couldn't access your saved sign-in. Please sign in again.",
                    "secret service save: secret_password_store failed (GError=test 1: boom)");
}

}  // namespace tellwick::testing
