#pragma once

#include <chrono>
#include <string>

#include "auth/SessionStorage.h"
#include "foundation/TWXError.h"

namespace tellwick {

// The session as one Secret Service item (libsecret) in the default collection, found by its
// "service" and "account" attributes. Calls may wait for an unlock prompt, so each one gives up
// after `timeout`; never call them on the main thread. A locked collection is an error, not
// "signed out"; with no Secret Service running every call fails: nothing falls back to a file.
class SecretServiceSessionStorage final : public SessionStorage {
  public:
    SecretServiceSessionStorage(std::string service, std::string account,
                                std::chrono::milliseconds timeout = std::chrono::seconds{60});

    std::optional<AuthSession> load() override;
    void save(const AuthSession& session) override;
    void clear() override;

    // code unexpected, the user's sentence, and a detail naming the failed step and the GError.
    static TWXError storageError(const std::string& what, const std::string& gerror);

  private:
    std::string service_;
    std::string account_;
    std::chrono::milliseconds timeout_;
};

}  // namespace tellwick
