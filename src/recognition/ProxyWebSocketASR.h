#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "foundation/AccessTokenProvider.h"
#include "foundation/Channel.h"
#include "foundation/SessionThreads.h"
#include "foundation/Sleeper.h"
#include "foundation/TWXError.h"
#include "recognition/ASREvent.h"
#include "recognition/SpeechRecognizer.h"
#include "recognition/WebSocketConnection.h"

namespace tellwick {

// The client of the recognition proxy: one WebSocket per dictation, fed by an unbounded queue of
// audio chunks and voice marks, answered by partial, final, error and done events.
class ProxyWebSocketASR final : public SpeechRecognizer {
  public:
    struct Callbacks {
        // Called on the client's own threads, never the caller's.
        std::function<void(ASREvent)> onEvent;
    };

    struct Options {
        // After the end frame, a server that sends nothing for this long ends the session with
        // asrTimeout instead of leaving it waiting for ever. Each frame received restarts it.
        std::chrono::milliseconds answerAfterEndTimeout{30000};
        // The time that wait runs on.
        std::shared_ptr<Sleeper> sleeper = std::make_shared<SystemSleeper>();
    };

    ProxyWebSocketASR(std::string baseURL, AccessTokenProvider& tokenProvider,
                      std::shared_ptr<WebSocketConnector> connector, Callbacks callbacks);
    ProxyWebSocketASR(std::string baseURL, AccessTokenProvider& tokenProvider,
                      std::shared_ptr<WebSocketConnector> connector, Callbacks callbacks, Options options);
    // Cancels the session and waits for the client's threads.
    ~ProxyWebSocketASR() override;
    ProxyWebSocketASR(const ProxyWebSocketASR&) = delete;
    ProxyWebSocketASR& operator=(const ProxyWebSocketASR&) = delete;

    // Cancels any earlier session, opens a new one and returns its serial number (1, 2, ...),
    // which every event of that session carries. Returns at once: the earlier session's
    // connection is closed with 1000 on that session's own thread, which ends only when the
    // closing handshake is over (bounded by the connection's close timeout).
    std::uint64_t start(std::vector<std::string> languageHints, std::vector<std::string> dictionary) override;
    // Queue one PCM chunk / one voice mark; dropped when no session is open or its audio is finished.
    void sendAudio(std::string chunk) override;
    void sendVoiced() override;
    // Everything already queued is still sent, followed by the end frame.
    void finishAudio() override;
    // Tears the session down without waiting; once it returns, no event of it starts.
    void cancel() override;

    // The connection URL: the base URL with its query replaced by exactly token=<percent-encoded>.
    // Nothing when the base URL is not a ws:// or wss:// URL.
    std::optional<std::string> streamURL(const std::string& token) const;

    static TWXError errorForServerFrame(const std::string& code, const std::string& message);
    // The server's close reason, when there is one, is added with the token scrubbed from it.
    static TWXError errorForTransport(const WebSocketFailure& failure, std::string_view token = {});
    static TWXError errorForTokenFailure(std::exception_ptr failure);

  private:
    struct Session;
    struct SendItem {
        enum class Kind { audio, voiced };
        Kind kind;
        std::string bytes;
    };

    void runSession(const std::shared_ptr<Session>& session, Channel<SendItem>::Receiver& items,
                    std::stop_token stop);
    void sendLoop(Session& session, WebSocketConnection& connection, Channel<SendItem>::Receiver& items);
    void receiveLoop(Session& session, WebSocketConnection& connection);
    void awaitEndOfSession(Session& session, WebSocketConnection& connection);
    // Delivers unless the session was cancelled; a terminal event is delivered at most once.
    void deliver(Session& session, ASREvent::Error error);
    void deliver(Session& session, decltype(ASREvent::value) value, bool terminal);
    std::shared_ptr<Session> currentSession();

    const std::string baseURL_;
    AccessTokenProvider& tokenProvider_;
    const std::shared_ptr<WebSocketConnector> connector_;
    const Callbacks callbacks_;
    const Options options_;

    std::mutex mutex_;  // never held across network waits or onEvent
    std::shared_ptr<Session> current_;
    std::uint64_t lastSerial_ = 0;
    // One per session; a cancelled session's thread ends after its closing handshake.
    SessionThreads sessionThreads_{{.name = "tellwick-asr"}};
};

}  // namespace tellwick
