#pragma once

#include <memory>
#include <mutex>

#include "recognition/WebSocketConnection.h"
#include "recognition/linux/BeastWebSocketOptions.h"

namespace boost::asio::ssl {
class context;
}

namespace tellwick {

// WebSocket connections on Boost.Beast: ws:// in the clear, wss:// over TLS that always verifies
// the server's certificate chain and its host name and sends SNI. Each connection runs its own
// I/O thread; the blocking calls hand their work to it, because a Beast stream must only be
// touched from one thread. The TLS context is made at the first wss:// connect and shared by every
// later one (safe for concurrent handshakes once configured): its trust never changes, and
// loading the system's authorities again costs tens of milliseconds before each stream.
class BeastWebSocketConnector final : public WebSocketConnector {
  public:
    using Options = BeastWebSocketOptions;

    BeastWebSocketConnector();
    explicit BeastWebSocketConnector(Options options);

    std::variant<std::shared_ptr<WebSocketConnection>, WebSocketFailure> connect(
        const std::string& url, std::stop_token stop) override;

  private:
    Options options_;
    std::mutex tlsMutex_;
    std::shared_ptr<boost::asio::ssl::context> tls_;  // guarded by tlsMutex_; made once it is needed
};

}  // namespace tellwick
