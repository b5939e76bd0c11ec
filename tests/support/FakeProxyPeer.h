#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/LoopbackServer.h"

namespace tellwick::testing {

// What the fake recognition endpoint does on one WebSocket session: how it answers the upgrade
// and which steps it plays, each when its trigger has been seen on the client's side.
class RecognitionScript {
  public:
    struct Step {
        enum class Kind { sendText, sendBinary, pause, close, drop, stall, sendRaw };
        Kind kind = Kind::sendText;
        std::string payload;
        std::chrono::milliseconds duration{0};
        std::uint16_t code = 1000;

        static Step text(std::string json) { return {Kind::sendText, std::move(json)}; }
        static Step binary(std::string bytes) { return {Kind::sendBinary, std::move(bytes)}; }
        static Step pause(std::chrono::milliseconds duration) { return {Kind::pause, {}, duration}; }
        // A close frame with this code (and reason), then the closing handshake.
        static Step close(std::uint16_t code, std::string reason = {}) {
            return {Kind::close, std::move(reason), {}, code};
        }
        // The TCP connection reset, no close frame.
        static Step drop() { return {Kind::drop}; }
        // Sends nothing more; keeps reading until the client leaves.
        static Step stall() { return {Kind::stall}; }
        // These bytes beneath the WebSocket framing (a frame of one's own making).
        static Step raw(std::string bytes) { return {Kind::sendRaw, std::move(bytes)}; }
    };

    struct Trigger {
        enum class Kind { immediately, afterStart, afterBinaryFrames, afterEnd };
        Kind kind = Kind::immediately;
        std::size_t binaryFrames = 0;
    };

    // Accepts the upgrade (101).
    RecognitionScript() = default;
    // Refuses the upgrade with this status and a plain-text body.
    static RecognitionScript rejectWith(int status);

    RecognitionScript& immediately(Step step);
    RecognitionScript& afterStart(Step step);
    RecognitionScript& afterBinaryFrames(std::size_t count, Step step);
    RecognitionScript& afterEnd(Step step);
    // Extra headers of the 101 answer.
    RecognitionScript& withUpgradeHeaders(Headers headers);

    int upgradeStatus() const { return upgradeStatus_; }
    const Headers& upgradeHeaders() const { return upgradeHeaders_; }
    const std::vector<std::pair<Trigger, Step>>& steps() const { return steps_; }

  private:
    int upgradeStatus_ = 101;
    Headers upgradeHeaders_;
    std::vector<std::pair<Trigger, Step>> steps_;
};

// The recognition and cleanup proxy on one loopback server (TLS with the test authority, or
// plain): "/v1/asr/stream" plays the recognition script, "/v1/cleanup" runs the cleanup handler.
// Everything received is in the server's journal.
class FakeProxyPeer {
  public:
    explicit FakeProxyPeer(Security security = Security::tls);

    // For sessions that start from now on.
    void setRecognitionScript(RecognitionScript script);
    // For cleanup requests that arrive from now on; without one, a cleanup request gets a 404.
    void setCleanupHandler(Handler handler);

    // A cleanup answer: status 200, server-sent events, written at once or in pieces of
    // `pieceSize` bytes with `delay` between them; the body ends with the connection.
    static Handler cleanupEvents(std::string body, std::size_t pieceSize = 0,
                                 std::chrono::milliseconds delay = std::chrono::milliseconds{0});
    // One "event: <name>" / "data: <data>" / blank-line block.
    static std::string event(std::string_view name, std::string_view data);

    std::string recognitionURL() const;  // wss://127.0.0.1:<port>/v1/asr/stream (ws when plain)
    std::string cleanupURL() const;      // https://127.0.0.1:<port>/v1/cleanup (http when plain)
    static const std::string& caFile();

    LoopbackServer& server() { return server_; }
    Journal journal() const { return server_.journal(); }
    // The token of each recognition upgrade, decoded from the query, in arrival order.
    std::vector<std::string> recognitionTokens() const;

  private:
    void serve(Exchange& exchange);
    void playRecognition(Exchange& exchange, const RecognitionScript& script);

    mutable std::mutex mutex_;
    RecognitionScript recognition_;
    Handler cleanup_;
    LoopbackServer server_;
};

}  // namespace tellwick::testing
