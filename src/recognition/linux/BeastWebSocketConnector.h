#pragma once

#include "recognition/WebSocketConnection.h"
#include "recognition/linux/BeastWebSocketOptions.h"

namespace tellwick {

// WebSocket connections on Boost.Beast: ws:// in the clear, wss:// over TLS that always verifies
// the server's certificate chain and its host name and sends SNI. Each connection runs its own
// I/O thread; the blocking calls hand their work to it, because a Beast stream must only be
// touched from one thread.
class BeastWebSocketConnector final : public WebSocketConnector {
  public:
    using Options = BeastWebSocketOptions;

    BeastWebSocketConnector();
    explicit BeastWebSocketConnector(Options options);

    std::variant<std::shared_ptr<WebSocketConnection>, WebSocketFailure> connect(
        const std::string& url, std::stop_token stop) override;

  private:
    Options options_;
};

}  // namespace tellwick
