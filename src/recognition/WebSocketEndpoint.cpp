#include "recognition/WebSocketEndpoint.h"

#include <string_view>

namespace tellwick {

std::optional<WebSocketEndpoint> WebSocketEndpoint::parse(const std::string& url) {
    WebSocketEndpoint endpoint;
    std::string_view rest(url);
    if (rest.starts_with("wss://")) {
        endpoint.secure = true;
        rest.remove_prefix(6);
    } else if (rest.starts_with("ws://")) {
        rest.remove_prefix(5);
    } else {
        return std::nullopt;
    }
    const auto authorityEnd = rest.find_first_of("/?");
    const std::string_view authority = rest.substr(0, authorityEnd);
    if (authorityEnd == std::string_view::npos) {
        endpoint.target = "/";
    } else {
        // A query right after the authority still needs the path before it.
        const std::string_view pathAndQuery = rest.substr(authorityEnd);
        if (pathAndQuery.front() == '?') endpoint.target = "/";
        endpoint.target.append(pathAndQuery);
    }
    std::string_view portText;
    // A bracketed IPv6 host: "[::1]:8080" gives host "::1" and port "8080"; anything after ']'
    // other than ':' rejects the URL.
    if (authority.starts_with("[")) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        endpoint.host = std::string(authority.substr(1, close - 1));
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return std::nullopt;
            portText = authority.substr(close + 2);
        }
    } else {
        // The last colon splits host and port: "h:81" gives "h" and "81"; no colon leaves the
        // whole authority as the host.
        const auto colon = authority.rfind(':');
        endpoint.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
    }
    if (endpoint.host.empty()) return std::nullopt;
    // An empty port, as in "h:", falls back to 443 or 80 by scheme.
    endpoint.port = portText.empty() ? (endpoint.secure ? "443" : "80") : std::string(portText);
    endpoint.hostHeader = std::string(authority);
    return endpoint;
}

}  // namespace tellwick
