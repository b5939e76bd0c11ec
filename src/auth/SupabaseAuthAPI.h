#pragma once

#include <string>

#include "auth/AuthSession.h"

namespace tellwick {

// The hosted authentication service: e-mail one-time codes, refresh and logout. Every operation
// blocks until the service answers: call it from worker threads only. Failures are thrown, as
// TWXError from the real client.
class SupabaseAuthAPI {
  public:
    virtual ~SupabaseAuthAPI() = default;

    virtual void sendOTP(const std::string& email) = 0;
    virtual AuthSession verifyOTP(const std::string& email, const std::string& code) = 0;
    virtual AuthSession refresh(const std::string& refreshToken) = 0;
    virtual void logout(const std::string& accessToken) = 0;
};

}  // namespace tellwick
