/*
 * Checks WebSocketEndpoint::parse on a table of ws and wss URLs, comparing the secure flag, host,
 * port, Host header value and request target, and checks that other schemes and URLs with a
 * missing or malformed host parse to no value.
 */
#include <gtest/gtest.h>

#include "recognition/WebSocketEndpoint.h"

namespace tellwick {
namespace {

// The cases fix the defaults: wss with no port gets 443 and ws gets 80. An IPv6 literal loses its
// brackets in host but keeps them in hostHeader, and hostHeader carries the port only when the URL
// wrote one. A missing path becomes "/", even ahead of a query. The colon in the first query is
// not taken as a port.
TEST(WebSocketEndpointTest, ReadsHostPortAndTargetWithTheSchemesDefaults) {
    struct Case {
        const char* url;
        bool secure;
        const char* host;
        const char* port;
        const char* hostHeader;
        const char* target;
    } cases[] = {
        {"ws://127.0.0.1:8080/v1/listen?token=a:b", false, "127.0.0.1", "8080", "127.0.0.1:8080",
         "/v1/listen?token=a:b"},
        {"wss://asr.example.net", true, "asr.example.net", "443", "asr.example.net", "/"},
        {"ws://asr.example.net?x=1", false, "asr.example.net", "80", "asr.example.net", "/?x=1"},
        {"wss://[::1]:9443/s", true, "::1", "9443", "[::1]:9443", "/s"},
        {"ws://[fe80::1]/", false, "fe80::1", "80", "[fe80::1]", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto endpoint = WebSocketEndpoint::parse(c.url);
        ASSERT_TRUE(endpoint.has_value());
        EXPECT_EQ(endpoint->secure, c.secure);
        EXPECT_EQ(endpoint->host, c.host);
        EXPECT_EQ(endpoint->port, c.port);
        EXPECT_EQ(endpoint->hostHeader, c.hostHeader);
        EXPECT_EQ(endpoint->target, c.target);
    }
}

// An upper-case "WS" is refused as well, so the scheme match is case-sensitive. The rest have an
// empty host, an unclosed bracket, text after the bracket, or empty brackets.
TEST(WebSocketEndpointTest, RefusesOtherSchemesAndAddressesWithoutAHost) {
    for (const char* url : {"http://example.net/", "WS://example.net/", "ws://", "ws://:80/", "wss:///path",
                            "wss://[::1", "wss://[::1]x/", "wss://[]:443/"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(WebSocketEndpoint::parse(url).has_value());
    }
}

}  // namespace
}  // namespace tellwick
