#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tellwick::testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct ReceivedRequest {
    std::size_t connection = 0;  // numbered from 1 in accept order
    std::string method;
    std::string target;  // path and query as sent
    Headers headers;     // names as the client sent them, in order
    std::string body;
    bool webSocketUpgrade = false;

    // The first header of that name, compared without case.
    std::optional<std::string> header(std::string_view name) const;
};

struct WebSocketMessage {
    bool binary = false;
    std::string payload;

    friend bool operator==(const WebSocketMessage&, const WebSocketMessage&) = default;
};

struct ReceivedMessage {
    std::size_t connection = 0;
    WebSocketMessage message;
};

struct ReceivedClose {
    std::size_t connection = 0;
    std::uint16_t code = 0;
    std::string reason;
};

// Everything the server received, in arrival order.
struct Journal {
    std::size_t connections = 0;             // accepted so far
    std::size_t failedHandshakes = 0;        // TLS handshakes the client broke off or that failed
    std::vector<ReceivedRequest> requests;   // WebSocket upgrade requests included
    std::vector<ReceivedMessage> messages;   // WebSocket messages from clients
    std::vector<ReceivedClose> closes;       // WebSocket close frames from clients
    std::vector<std::size_t> endedByClient;  // connections the client closed, reset or dropped
    std::vector<std::string> problems;       // what went wrong on the server's side (handler threw...)

    bool clientEnded(std::size_t connection) const;
    std::vector<WebSocketMessage> messagesOn(std::size_t connection) const;
};

// The server side of an accepted WebSocket. Every call blocks its connection's thread; a
// failure (the client left, the server is stopping) makes the calls return false / nothing.
class WebSocketPeer {
  public:
    virtual ~WebSocketPeer() = default;

    // The next message from the client, journaled; nothing once the client closed or left (its
    // close code is journaled).
    virtual std::optional<WebSocketMessage> read() = 0;
    virtual bool sendText(std::string_view text) = 0;
    virtual bool sendBinary(std::string_view bytes) = 0;
    // Waits without reading or writing; false when the server stops meanwhile.
    virtual bool pause(std::chrono::milliseconds duration) = 0;
    // Sends nothing more but keeps journaling what arrives, until the client leaves.
    virtual void stall() = 0;
    // The closing handshake with this code; returns once the client answered or left.
    virtual void close(std::uint16_t code, std::string_view reason) = 0;
    // Drops the connection at once with a TCP reset, no closing handshake.
    virtual void abort() = 0;
    // Bytes as they are, beneath the WebSocket framing: a frame of one's own making, or a part
    // of one. False when the client left.
    virtual bool writeRaw(std::string_view bytes) = 0;
    // Waits for the client's next bytes and returns them as they are, unread as WebSocket
    // frames and not journaled; nothing once the client left or the server stops.
    virtual std::optional<std::string> readRaw() = 0;
};

// One request on a connection, as a handler sees it. Calls block the connection's thread.
//
// After the handler returns: an exchange answered with respond() leaves the connection open for
// the next request (unless the client asked to close); one answered with raw writes is closed
// cleanly (the end of a body without a length); one not answered at all gets a 500; an accepted
// WebSocket is read (and journaled) until the client leaves.
class Exchange {
  public:
    virtual ~Exchange() = default;

    virtual const ReceivedRequest& request() const = 0;

    // A complete answer; Content-Length is added unless the headers carry one.
    virtual bool respond(int status, const Headers& headers, std::string_view body) = 0;
    // The status line and exactly these headers; the body follows through write().
    virtual bool writeHead(int status, const Headers& headers) = 0;
    // Raw bytes, as one write.
    virtual bool write(std::string_view bytes) = 0;
    // Raw bytes in pieces of pieceSize (1: every byte on its own), with a pause between pieces.
    virtual bool writeSplit(std::string_view bytes, std::size_t pieceSize,
                            std::chrono::milliseconds delay) = 0;
    // Waits without reading or writing; false when the server stops meanwhile.
    virtual bool pause(std::chrono::milliseconds duration) = 0;
    // Holds the connection, writing nothing, until the client leaves (journaled) or the server stops.
    virtual void stall() = 0;
    // A clean close: TLS close_notify, then the socket.
    virtual void close() = 0;
    // An abrupt disconnect: a TCP reset, no TLS goodbye.
    virtual void abort() = 0;
    // Completes a WebSocket upgrade with these extra response headers. Nothing when the request
    // is not an upgrade or the handshake failed. The peer lives as long as the exchange.
    virtual WebSocketPeer* acceptWebSocket(const Headers& headers) = 0;
};

using Handler = std::function<void(Exchange&)>;

enum class Security {
    tls,           // a certificate for 127.0.0.1 and localhost from TestCertificateAuthority::shared()
    untrustedTls,  // the same names, from an authority nobody trusts
    wrongHostTls,  // from the shared authority, but for another host name only
    plain,         // no TLS
};

// A scriptable HTTP(S) and WebSocket server on 127.0.0.1 and a free port. Each connection has
// its own thread, which runs the handler for every request it receives; a connection's thread is
// joined soon after it ends. The destructor stops everything: blocked calls return, threads are
// joined.
class LoopbackServer {
  public:
    struct Options {
        Security security = Security::tls;
        std::uint16_t port = 0;  // 0: any free port
        // Off for long-running servers, so memory does not grow with every session: nothing is
        // then kept per request or connection (requests, messages, closes, the connections
        // clients ended); the counts and the latest problems still are.
        bool recordTraffic = true;
    };

    explicit LoopbackServer(Handler handler = {}, Security security = Security::tls);
    // Throws when the port cannot be bound.
    LoopbackServer(Handler handler, Options options);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Applies to requests that arrive from now on. No handler: every request gets a 404.
    void setHandler(Handler handler);

    std::uint16_t port() const;
    // "https://127.0.0.1:<port>" followed by the path ("http" when plain).
    std::string url(std::string_view path = "/") const;
    // "wss://127.0.0.1:<port>" followed by the path ("ws" when plain).
    std::string webSocketUrl(std::string_view path = "/") const;
    // The PEM file of the authority a client must trust (the shared one).
    static const std::string& caFile();

    Journal journal() const;
    // Blocks until the predicate holds for the journal or the timeout passes (real time); returns
    // whether it held. The predicate runs under the journal's lock: it must not call the server.
    bool waitFor(const std::function<bool(const Journal&)>& predicate,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds{5000}) const;

    class Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace tellwick::testing
