#pragma once

#include <stop_token>
#include <string>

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

}  // namespace tellwick
