#pragma once

#include <chrono>
#include <cstddef>

#include "net/TlsTrust.h"
#include "recognition/WebSocketConnection.h"

namespace tellwick {

// WebSocket connections on Boost.Beast: ws:// in the clear, wss:// over TLS that always verifies
// the server's certificate chain and its host name and sends SNI. Each connection runs its own
// I/O thread; the blocking calls hand their work to it, because a Beast stream must only be
// touched from one thread.
class BeastWebSocketConnector final : public WebSocketConnector {
  public:
    struct Options {
        TlsTrust trust = TlsTrust::systemStore();
        std::chrono::milliseconds connectTimeout{30000};    // name lookup, TCP and TLS
        std::chrono::milliseconds handshakeTimeout{30000};  // the HTTP upgrade
        std::chrono::milliseconds closeTimeout{5000};       // waiting for the server's close frame
        std::size_t maxMessageSize = std::size_t{1} << 20;
    };

    BeastWebSocketConnector();
    explicit BeastWebSocketConnector(Options options);

    std::variant<std::shared_ptr<WebSocketConnection>, WebSocketFailure> connect(
        const std::string& url, std::stop_token stop) override;

  private:
    Options options_;
};

}  // namespace tellwick
