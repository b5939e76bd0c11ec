#pragma once

#include <optional>
#include <string>

namespace tellwick {

// Where a ws:// or wss:// URL points: what the connection needs to reach the server and to ask
// for the upgrade.
struct WebSocketEndpoint {
    bool secure = false;     // wss://
    std::string host;        // without brackets
    std::string port;        // the URL's, else the scheme's default
    std::string hostHeader;  // the authority as the URL wrote it
    std::string target;      // path and query, "/" when the URL has none

    // The endpoint of a ws:// or wss:// URL, or nothing when the URL is neither or names no host.
    static std::optional<WebSocketEndpoint> parse(const std::string& url);
};

}  // namespace tellwick
