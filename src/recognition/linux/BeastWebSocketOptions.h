#pragma once

#include <chrono>
#include <cstddef>

#include "net/TlsTrust.h"

namespace tellwick {

// How a WebSocket connection on Boost.Beast is made and how long each of its steps may take.
struct BeastWebSocketOptions {
    TlsTrust trust = TlsTrust::systemStore();
    std::chrono::milliseconds connectTimeout{30000};    // name lookup, TCP and TLS
    std::chrono::milliseconds handshakeTimeout{30000};  // the HTTP upgrade
    std::chrono::milliseconds closeTimeout{5000};       // waiting for the server's close frame
    std::size_t maxMessageSize = std::size_t{1} << 20;
};

}  // namespace tellwick
