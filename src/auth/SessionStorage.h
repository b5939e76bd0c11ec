#pragma once

#include <optional>

#include "auth/AuthSession.h"

namespace tellwick {

// Where the one session survives restarts. Every operation may block (an unlock prompt, a slow
// bus): call it from worker threads only, never the main thread.
class SessionStorage {
  public:
    virtual ~SessionStorage() = default;

    // The stored session, or nothing when none is stored. Throws TWXError when the store cannot
    // be read, SessionDecodeError when the stored item is unreadable (the item is left in place).
    virtual std::optional<AuthSession> load() = 0;
    // Stores the session, replacing any stored one. Throws TWXError.
    virtual void save(const AuthSession& session) = 0;
    // Removes the stored session; succeeds when none is stored. Throws TWXError.
    virtual void clear() = 0;
};

}  // namespace tellwick
