/*
 * Checks ProxyConfig::make, which validates a proxy host, an auth host and a publishable key and
 * builds the cleanup, streaming and auth URLs from them. Also checks ProxyConfig::load, which
 * takes each setting from the defaults store when present and from the build settings otherwise.
 * Refused input throws TWXError with code unexpected. The user message names the setting in
 * quotes, and the debug detail starts with the setting's name and refused.
 */
#include <gtest/gtest.h>

#include "foundation/InMemoryDefaultsStore.h"
#include "foundation/ProxyConfig.h"
#include "foundation/TWXError.h"

namespace tellwick {
namespace {

const std::string key = "sb_publishable_abcdefghijklmnopqrstuvwxyz01234";

TEST(ProxyConfigTest, UrlForms) {
    // The proxy host yields https for cleanup and wss for the audio stream, both under /v1. The
    // auth host becomes an https base URL with no path.
    const auto config = ProxyConfig::make("proxy.example.com", "abc.auth.example.co", key);
    EXPECT_EQ(config.cleanupURL, "https://proxy.example.com/v1/cleanup");
    EXPECT_EQ(config.asrStreamURL, "wss://proxy.example.com/v1/asr/stream");
    EXPECT_EQ(config.proxyHost, "proxy.example.com");
    EXPECT_EQ(config.authBaseURL, "https://abc.auth.example.co");
    EXPECT_EQ(config.authPublishableKey, key);

    // A host may carry a port, and an IPv6 literal must be in square brackets, as in [::1]:9000.
    const auto loopback = ProxyConfig::make("127.0.0.1:8443", "[::1]:9000", key);
    EXPECT_EQ(loopback.asrStreamURL, "wss://127.0.0.1:8443/v1/asr/stream");
    EXPECT_EQ(loopback.authBaseURL, "https://[::1]:9000");
}

TEST(ProxyConfigTest, HostsThatDoNotFormAUrlAreRefusedNamingTheSetting) {
    // Each entry fails as a URL authority: empty, a path, user info, a query, a space, a scheme,
    // an empty or leading label, or a leading hyphen. Others have a missing, zero, out-of-range or
    // doubled port, broken brackets, or a CR LF that would start another header line.
    const char* bad[] = {"",
                         "proxy.example.com/evil",
                         "user@proxy.example.com",
                         "proxy.example.com?x=1",
                         "proxy example.com",
                         "https://proxy.example.com",
                         "proxy..example.com",
                         ".proxy.example.com",
                         "-proxy.example.com",
                         "proxy.example.com:",
                         "proxy.example.com:0",
                         "proxy.example.com:65536",
                         "proxy.example.com:80:80",
                         "[::1",
                         "[]",
                         "[::1]x",
                         "proxy.example.com\r\nHost: other"};
    for (const char* host : bad) {
        try {
            ProxyConfig::make(host, "auth.example.com", key);
            ADD_FAILURE() << "accepted proxy host '" << host << "'";
        } catch (const TWXError& error) {
            EXPECT_EQ(error.code, TWXError::Code::unexpected);
            EXPECT_NE(error.userMessage.find("\"proxyHost\""), std::string::npos) << error.userMessage;
            EXPECT_EQ(error.debugDetail.rfind("proxyHost refused: does not form a valid URL: ", 0), 0u)
                << error.debugDetail;
        }
        // The same host rules apply to the auth host, checked here with a valid proxy host.
        EXPECT_THROW(ProxyConfig::make("proxy.example.com", host, key), TWXError) << host;
    }
}

TEST(ProxyConfigTest, KeysThatCouldBreakAHeaderAreRefusedWithoutEchoingThem) {
    for (const std::string& bad : {std::string(""), std::string("sb_publishable_abc\r\nX-Evil: 1"),
                                   std::string("key with space"), std::string("key\"quote")}) {
        try {
            ProxyConfig::make("proxy.example.com", "auth.example.com", bad);
            ADD_FAILURE() << "accepted key '" << bad << "'";
        } catch (const TWXError& error) {
            EXPECT_NE(error.userMessage.find("\"authPublishableKey\""), std::string::npos);
            if (!bad.empty()) {
                // Neither message may contain the refused key text.
                EXPECT_EQ(error.debugDetail.find(bad), std::string::npos);
                EXPECT_EQ(error.userMessage.find(bad), std::string::npos);
            }
        }
    }
    // A legacy key in token form (dots and dashes) is accepted.
    EXPECT_NO_THROW(ProxyConfig::make("p.example.com", "a.example.com", "eyJhbGciOi.J9-eyJyb2xl_x.abc"));
}

TEST(ProxyConfigTest, PreferencesOverrideTheBuildSettings) {
    InMemoryDefaultsStore store;
    const auto built = ProxyConfig::load(store);
    // With an empty store every value comes from the build settings. Only their form is checked,
    // since the values themselves depend on the build.
    EXPECT_EQ(built.cleanupURL, "https://" + built.proxyHost + "/v1/cleanup");
    EXPECT_EQ(built.asrStreamURL, "wss://" + built.proxyHost + "/v1/asr/stream");
    EXPECT_EQ(built.authBaseURL.rfind("https://", 0), 0u);
    EXPECT_FALSE(built.authPublishableKey.empty());

    store.setValue("proxyHost", "localhost:8080");
    // Setting only proxyHost replaces just that one value, and the auth host and key still come
    // from the build.
    const auto proxyOnly = ProxyConfig::load(store);
    EXPECT_EQ(proxyOnly.cleanupURL, "https://localhost:8080/v1/cleanup");
    EXPECT_EQ(proxyOnly.authBaseURL, built.authBaseURL);
    EXPECT_EQ(proxyOnly.authPublishableKey, built.authPublishableKey);

    store.setValue("authHost", "auth.example.com");
    store.setValue("authPublishableKey", key);
    EXPECT_EQ(ProxyConfig::load(store), ProxyConfig::make("localhost:8080", "auth.example.com", key));

    // A value of the wrong JSON type is refused, with the stored type named in the detail.
    store.setValue("authHost", 42);
    try {
        ProxyConfig::load(store);
        ADD_FAILURE() << "accepted a number as the auth host";
    } catch (const TWXError& error) {
        EXPECT_EQ(error.debugDetail, "authHost refused: it is stored as number, not as text");
    }
    store.setValue("authHost", "auth example");
    EXPECT_THROW(ProxyConfig::load(store), TWXError);
}

}  // namespace
}  // namespace tellwick
