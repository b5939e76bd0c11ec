#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

namespace tellwick {

// A failure of the WebSocket below the application protocol. Its texts come from the network
// library only, never from the URL (which carries the access token).
struct WebSocketFailure {
    std::string domain;  // the error category, e.g. "asio.misc"
    long code = 0;
    std::string description;
    // The HTTP status when the server answered the upgrade with something other than 101.
    std::optional<int> upgradeStatus;
    bool cancelled = false;  // the caller's stop or close ended the operation
    // A send failed because the receiving side failed the connection (a frame that breaks the
    // protocol, say): the receive under way, or the next, reports the cause.
    bool reportedByReceive = false;
    // The reason the server gave in its close frame, as it came. It may echo what the client sent,
    // the token in the URL included, so the description leaves it out: whoever knows the secrets
    // adds it, scrubbed.
    std::optional<std::string> serverCloseReason;
};

struct WebSocketMessage {
    bool text = true;  // false: binary
    std::string data;
};

// One open WebSocket. Each call blocks its caller; one sender and one receiver may call at the
// same time from two threads, and `close` may be called from any thread at any time.
class WebSocketConnection {
  public:
    virtual ~WebSocketConnection() = default;
    virtual std::optional<WebSocketFailure> sendText(std::string_view text) = 0;
    virtual std::optional<WebSocketFailure> sendBinary(std::string_view bytes) = 0;
    virtual std::variant<WebSocketMessage, WebSocketFailure> receive() = 0;
    // Starts the closing handshake with this code and no reason and returns at once; pending
    // and later sends and receives fail.
    virtual void close(std::uint16_t code) = 0;
    // Blocks until the closing handshake that close() started is over: the peer answered, the
    // connection failed, or the connection's own close timeout passed. Returns at once when
    // close() was never called. Destroying a connection stops its I/O where it is, so a close
    // frame still on its way would never be sent.
    virtual void awaitClosed() = 0;
};

class WebSocketConnector {
  public:
    virtual ~WebSocketConnector() = default;
    // Opens a connection to a ws:// or wss:// URL, or says why not. A requested stop token ends
    // the attempt promptly with `cancelled` set.
    virtual std::variant<std::shared_ptr<WebSocketConnection>, WebSocketFailure> connect(
        const std::string& url, std::stop_token stop) = 0;
};

}  // namespace tellwick
