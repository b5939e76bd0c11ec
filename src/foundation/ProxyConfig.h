#pragma once

#include <string>
#include <string_view>

#include "foundation/DefaultsStore.h"

namespace tellwick {

// The endpoints of the proxy service (recognition stream and cleanup) and of the hosted
// authentication service. Hosts and key are build settings that the preferences file may
// override under "proxyHost", "authHost" and "authPublishableKey".
struct ProxyConfig {
    // "https://{proxyHost}/v1/cleanup"
    std::string cleanupURL;
    // "wss://{proxyHost}/v1/asr/stream"
    std::string asrStreamURL;
    std::string proxyHost;
    // "https://{authHost}", no path
    std::string authBaseURL;
    std::string authPublishableKey;

    // Throws TWXError (`unexpected`) naming the setting when a host does not form a valid URL
    // (a host name, an IPv4 address or a bracketed IPv6 address, with an optional port) or the key
    // holds anything but letters, digits, '_', '-' and '.'. Checked before any client is built.
    static ProxyConfig make(std::string_view proxyHost, std::string_view authHost,
                            std::string_view authPublishableKey);

    // The build settings with the store's overrides applied; throws as `make` does, and also
    // for an override that is not text.
    static ProxyConfig load(const DefaultsStore& store);

    bool operator==(const ProxyConfig&) const = default;
};

}  // namespace tellwick
