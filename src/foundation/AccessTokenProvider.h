#pragma once

#include <exception>
#include <stop_token>
#include <string>
#include <string_view>

#include "foundation/TWXError.h"

namespace tellwick {

// Yields the current bearer access token for the network clients. Blocks the calling worker
// thread while a refresh is in flight; never call it on the main thread. Throws TWXError:
// notAuthenticated when nobody is signed in, or the refresh's own error when a due refresh
// fails. A requested stop token ends only this caller's wait.
class AccessTokenProvider {
  public:
    virtual ~AccessTokenProvider() = default;
    virtual std::string accessToken(std::stop_token stop) = 0;
};

// How a network client reports a failed token request: a TWXError passes unchanged; anything
// else means the session can no longer be trusted, with the failure's description after the
// client's own detail prefix (e.g. "ASR: token provider error: ").
TWXError tokenProviderFailure(std::exception_ptr failure, std::string_view detailPrefix);

}  // namespace tellwick
