/*
 * Runs one dictation per session over a WebSocket to the recognition proxy. start() cancels the
 * current session, creates a Session around a fresh send queue and hands runSession to a new
 * session thread, while sendAudio, sendVoiced and finishAudio reach that queue through current_.
 * The session thread fetches a token, builds the stream URL and connects; it then runs sendLoop
 * itself while a second thread runs receiveLoop, and after the end frame awaitEndOfSession keeps a
 * quiet-period watchdog. Every event passes through deliver, which drops events of a cancelled
 * session and lets at most one terminal event through.
 */
#include "recognition/ProxyWebSocketASR.h"

#include <atomic>
#include <condition_variable>
#include <stop_token>
#include <utility>

#include "foundation/Channel.h"
#include "foundation/Log.h"
#include "net/SecretScrubber.h"
#include "recognition/ASRClientFrame.h"
#include "recognition/ASRServerFrame.h"

namespace tellwick {
namespace {

// The close code of a normal closure in RFC 6455, used for every close this client starts.
constexpr std::uint16_t kNormalClosure = 1000;

// Used only for the start log line; {"en","de"} with "," gives "en,de", and no parts gives "".
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) joined.append(separator);
        joined.append(parts[i]);
    }
    return joined;
}

// Keeps the RFC 3986 unreserved characters and writes every other byte as %XX in upper-case hex,
// so a token cannot end the query or add a parameter; "a b+" becomes "a%20b%2B".
std::string percentEncoded(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const unsigned char c : value) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            encoded.push_back(static_cast<char>(c));
        } else {
            encoded.push_back('%');
            // c is 0..255, so both nibbles index 0..15 of kHex; '/' (0x2F) gives '2' then 'F'.
            encoded.push_back(kHex[c >> 4]);
            encoded.push_back(kHex[c & 0x0F]);
        }
    }
    return encoded;
}

// The user-facing text is the same for every transport failure; the technical cause goes only into
// the detail.
TWXError unreachable(std::string detail) {
    return TWXError(TWXError::Code::networkUnreachable, "Couldn't reach the dictation service.",
                    std::move(detail));
}

}  // namespace

// State shared by the caller's threads, the session thread and the receive thread: the const
// fields are fixed at construction, the atomics are read without a lock, and the mutex guards the
// connection and the end-of-session bookkeeping.
struct ProxyWebSocketASR::Session {
    Session(std::uint64_t serial, std::vector<std::string> hints, std::vector<std::string> terms,
            Channel<SendItem>::Sender queue)
        : serial(serial),
          languageHints(std::move(hints)),
          dictionary(std::move(terms)),
          queue(std::move(queue)) {}

    const std::uint64_t serial;
    const std::vector<std::string> languageHints;
    const std::vector<std::string> dictionary;
    const Channel<SendItem>::Sender queue;

    std::string token;  // written before the connection opens, read by the receive loop

    std::atomic<bool> cancelled{false};
    std::atomic<bool> ended{false};  // a terminal event was delivered (or claimed)
    std::stop_source stop;           // the session thread's; set before the session is published

    std::mutex mutex;
    std::shared_ptr<WebSocketConnection> connection;  // guarded by mutex
    bool endSent = false;                             // guarded by mutex
    bool receiveEnded = false;                        // guarded by mutex
    std::uint64_t framesReceived = 0;                 // guarded by mutex
    std::stop_source wake;  // guarded by mutex; ends the after-end wait under way, if any

    // Ends the after-end wait early so that it looks again (mutex held).
    void wakeWaiter() { wake.request_stop(); }

    // Marked first, so that a wait the stop ends is never taken for a failure to report.
    void cancel() {
        cancelled = true;
        stop.request_stop();
    }

    // The session thread's wake, run once inside the first stop request (cancel(), or the client's
    // destruction): ends the waits that the stop token does not reach.
    void endWaits() {
        cancelled = true;
        // Finishing the queue ends sendLoop's wait in items.next(), which the stop token cannot
        // reach.
        queue.finish();
        std::shared_ptr<WebSocketConnection> open;
        {
            std::lock_guard lock(mutex);
            // The connection is copied under the lock and closed after it is released; waking the
            // waiter lets awaitEndOfSession see cancelled and return.
            open = connection;
            wakeWaiter();
        }
        // Null while runSession is still connecting; runSession then sees cancelled under the same
        // mutex and closes the connection itself.
        if (open) open->close(kNormalClosure);
    }
};

ProxyWebSocketASR::ProxyWebSocketASR(std::string baseURL, AccessTokenProvider& tokenProvider,
                                     std::shared_ptr<WebSocketConnector> connector, Callbacks callbacks)
    : ProxyWebSocketASR(std::move(baseURL), tokenProvider, std::move(connector), std::move(callbacks),
                        Options{}) {}

ProxyWebSocketASR::ProxyWebSocketASR(std::string baseURL, AccessTokenProvider& tokenProvider,
                                     std::shared_ptr<WebSocketConnector> connector, Callbacks callbacks,
                                     Options options)
    : baseURL_(std::move(baseURL)),
      tokenProvider_(tokenProvider),
      connector_(std::move(connector)),
      callbacks_(std::move(callbacks)),
      options_(options) {}

ProxyWebSocketASR::~ProxyWebSocketASR() {
    // Requests the stop of the current session; stopping sessionThreads_ afterwards waits for it
    // and for earlier sessions still closing.
    cancel();
    // The earlier sessions were cancelled when the next one started; some may still be closing.
    sessionThreads_.stop();
}

std::uint64_t ProxyWebSocketASR::start(std::vector<std::string> languageHints,
                                       std::vector<std::string> dictionary) {
    // Called before mutex_ is taken, because cancel() locks mutex_ itself and std::mutex is not
    // recursive.
    cancel();
    auto [sender, receiver] = Channel<SendItem>::make();
    // Shared only to fit the thread's body; the session thread is its one user.
    auto items = std::make_shared<Channel<SendItem>::Receiver>(std::move(receiver));
    std::lock_guard lock(mutex_);
    // The serial is incremented under mutex_, so the first session gets 1 and no two sessions
    // share one.
    auto session = std::make_shared<Session>(++lastSerial_, std::move(languageHints), std::move(dictionary),
                                             std::move(sender));
    // The stop source is stored before current_ publishes the session, so a cancel that finds it
    // requests the stop of the right thread; both lambdas hold the session, keeping it alive after
    // current_ lets go.
    session->stop = sessionThreads_.start(
        [this, session, items](std::stop_token stop) { runSession(session, *items, stop); },
        [session] { session->endWaits(); });
    current_ = session;
    return session->serial;
}

void ProxyWebSocketASR::sendAudio(std::string chunk) {
    // With no session the chunk is dropped.
    if (const auto session = currentSession())
        session->queue.send(SendItem{SendItem::Kind::audio, std::move(chunk)});
}

void ProxyWebSocketASR::sendVoiced() {
    if (const auto session = currentSession()) session->queue.send(SendItem{SendItem::Kind::voiced, {}});
}

void ProxyWebSocketASR::finishAudio() {
    // sendLoop still sends everything queued before this, then the end frame.
    if (const auto session = currentSession()) session->queue.finish();
}

std::shared_ptr<ProxyWebSocketASR::Session> ProxyWebSocketASR::currentSession() {
    std::lock_guard lock(mutex_);
    return current_;
}

void ProxyWebSocketASR::cancel() {
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(mutex_);
        // current_ is emptied under mutex_ so later sendAudio calls find nothing; the session is
        // cancelled outside the lock, since its stop callback takes the session mutex and closes
        // the connection.
        session = std::move(current_);
        current_.reset();
    }
    if (session) session->cancel();
}

std::optional<std::string> ProxyWebSocketASR::streamURL(const std::string& token) const {
    const auto schemeEnd = baseURL_.find("://");
    if (schemeEnd == std::string::npos) return std::nullopt;
    std::string scheme = baseURL_.substr(0, schemeEnd);
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "ws" && scheme != "wss") return std::nullopt;
    const auto authorityStart = schemeEnd + 3;
    const auto authorityEnd = baseURL_.find_first_of("/?#", authorityStart);
    const std::string authority = baseURL_.substr(authorityStart, authorityEnd - authorityStart);
    if (authority.empty()) return std::nullopt;
    std::string path;
    if (authorityEnd != std::string::npos && baseURL_[authorityEnd] == '/') {
        const auto pathEnd = baseURL_.find_first_of("?#", authorityEnd);
        path = baseURL_.substr(authorityEnd, pathEnd - authorityEnd);
    }
    if (path.empty()) path = "/";
    return baseURL_.substr(0, authorityStart) + authority + path + "?token=" + percentEncoded(token);
}

// Three known server codes have their own error codes; any other code becomes unexpected, with the
// code kept in the detail.
TWXError ProxyWebSocketASR::errorForServerFrame(const std::string& code, const std::string& message) {
    TWXError::Code mapped = TWXError::Code::unexpected;
    if (code == "upstream_timeout") {
        mapped = TWXError::Code::asrTimeout;
    } else if (code == "concurrency_limit") {
        mapped = TWXError::Code::asrConcurrencyLimit;
    } else if (code == "unauthorized") {
        mapped = TWXError::Code::sessionExpired;
    }
    return TWXError(mapped, message, "ASR server: code=" + code);
}

TWXError ProxyWebSocketASR::errorForTransport(const WebSocketFailure& failure, std::string_view token) {
    std::string detail = "WS transport error: " + failure.domain + " " + std::to_string(failure.code) +
                         " \u2014 " + failure.description;
    // Scrubbed before it is quoted: escaping a quote or a backslash in a token hides it from the
    // scrubber.
    if (failure.serverCloseReason)
        detail += ": " + SecretScrubber::scrubbedAndQuoted(*failure.serverCloseReason, {token});
    if (failure.upgradeStatus)
        detail += " (upgrade answered with HTTP " + std::to_string(*failure.upgradeStatus) + ")";
    return unreachable(std::move(detail));
}

TWXError ProxyWebSocketASR::errorForTokenFailure(std::exception_ptr failure) {
    return tokenProviderFailure(std::move(failure), "ASR: token provider error: ");
}

void ProxyWebSocketASR::deliver(Session& session, ASREvent::Error error) {
    deliver(session, std::move(error), /*terminal=*/true);
}

void ProxyWebSocketASR::deliver(Session& session, decltype(ASREvent::value) value, bool terminal) {
    // Checked first, so once cancel() has marked the session none of its events starts.
    if (session.cancelled) return;
    // A terminal event flips ended atomically and only the first one passes; a later timeout after
    // a server error is dropped. Non-terminal events only check it, so nothing follows a terminal
    // event.
    if (terminal ? session.ended.exchange(true) : session.ended.load()) return;
    // Runs on the session thread or the receive thread, with neither mutex held.
    if (callbacks_.onEvent) callbacks_.onEvent(ASREvent{session.serial, std::move(value)});
}

void ProxyWebSocketASR::runSession(const std::shared_ptr<Session>& session,
                                   Channel<SendItem>::Receiver& items, std::stop_token stop) {
    std::string token;
    try {
        // The stop token lets a cancel end the fetch; any exception it throws becomes one error
        // event.
        token = tokenProvider_.accessToken(stop);
    } catch (...) {
        deliver(*session, ASREvent::Error{errorForTokenFailure(std::current_exception())});
        return;
    }
    // A cancel during the fetch ends the session without an event.
    if (session->cancelled) return;
    // Stored for the receive loop's scrubbing; written before the receive thread exists.
    session->token = token;

    const auto url = streamURL(token);
    if (!url) {
        deliver(*session,
                ASREvent::Error{unreachable("WS: the stream endpoint is not a ws:// or wss:// URL")});
        return;
    }
    auto opened = connector_->connect(*url, stop);
    if (auto* failure = std::get_if<WebSocketFailure>(&opened)) {
        // A failure caused by our own stop is not reported.
        if (session->cancelled) return;
        // A 401 on the upgrade means the token was rejected, so the user must sign in again.
        if (failure->upgradeStatus == 401) {
            deliver(*session, ASREvent::Error{TWXError(TWXError::Code::sessionExpired,
                                                       "Your session expired \u2014 sign in again.",
                                                       "WS upgrade rejected: HTTP 401")});
        } else {
            deliver(*session, ASREvent::Error{errorForTransport(*failure)});
        }
        return;
    }
    auto connection = std::get<std::shared_ptr<WebSocketConnection>>(std::move(opened));
    {
        // Checking cancelled and publishing the connection under the mutex endWaits takes means
        // either endWaits sees the connection and closes it, or this sees cancelled; neither can
        // miss the other.
        std::unique_lock lock(session->mutex);
        if (session->cancelled) {
            // Unlocked before closing so the handshake wait does not hold the session mutex.
            lock.unlock();
            connection->close(kNormalClosure);
            connection->awaitClosed();
            return;
        }
        session->connection = connection;
    }

    // Joined when this function returns; closing the connection ends the receive under way.
    SessionThreads receiver{{.name = "tellwick-asr-rx"}};
    receiver.start(
        [this, session, connection](std::stop_token) {
            receiveLoop(*session, *connection);
            std::lock_guard lock(session->mutex);
            // Marking the end and waking the waiter lets awaitEndOfSession return at once instead
            // of timing out.
            session->receiveEnded = true;
            session->wakeWaiter();
        },
        [connection] { connection->close(kNormalClosure); });
    // Returns after the end frame, a failed send or a cancel; only then is the watchdog armed.
    sendLoop(*session, *connection, items);
    awaitEndOfSession(*session, *connection);
    // A finished session keeps its connection until it is cancelled (by the next start at the
    // latest). Then it closes with a normal closure here, on the session's own thread, and waits
    // for the handshake: whoever drops the last reference to the connection later never cuts a
    // close frame short, and nobody else waits for it.
    {
        std::unique_lock lock(session->mutex);
        // The predicate is never true, so this returns only when the stop is requested; the mutex
        // is released while waiting.
        std::condition_variable_any().wait(lock, stop, [] { return false; });
    }
    connection->close(kNormalClosure);
    connection->awaitClosed();
}

void ProxyWebSocketASR::sendLoop(Session& session, WebSocketConnection& connection,
                                 Channel<SendItem>::Receiver& items) {
    std::string start;
    try {
        // Building the start frame may throw TWXError; it is reported as a failed start.
        start = ASRClientFrame::start(session.languageHints, session.dictionary).jsonText();
    } catch (const TWXError& error) {
        deliver(session, ASREvent::Error{unreachable("WS start frame send failed: " + error.debugDetail)});
        return;
    }
    if (auto failure = connection.sendText(start)) {
        // The receive loop reports a connection that its side failed.
        if (failure->reportedByReceive) return;
        deliver(session, ASREvent::Error{unreachable("WS start frame send failed: " + failure->description)});
        return;
    }
    Log::asr().info("ASR session started (langs={})", join(session.languageHints, ","));

    std::int64_t framesSent = 0;
    std::int64_t bytesSent = 0;
    // Built once and reused for every voice mark.
    const std::string voiced = ASRClientFrame::voiced().jsonText();
    while (auto item = items.next()) {
        // Items still queued when the session is cancelled are not sent.
        if (session.cancelled) break;
        if (item->kind == SendItem::Kind::voiced) {
            // A lost voice mark is ignored; a broken connection shows up on the next audio send or
            // on the receive side.
            connection.sendText(voiced);  // best effort
            continue;
        }
        if (auto failure = connection.sendBinary(item->bytes)) {
            if (failure->reportedByReceive) return;
            deliver(session, ASREvent::Error{
                                 TWXError(TWXError::Code::networkUnreachable, "Dictation stream interrupted.",
                                          "WS audio send failed after " + std::to_string(framesSent) +
                                              " frames: " + failure->description)});
            return;
        }
        const auto size = static_cast<std::int64_t>(item->bytes.size());
        // Only sizes are logged; framesSent counts audio chunks alone and goes into a failure's
        // detail.
        if (framesSent == 0) Log::asr().info("WS: first audio frame sent ({} bytes)", size);
        bytesSent += size;
        ++framesSent;
    }
    Log::asr().info("WS: audio stream finished, sent {} frames ({} bytes)", framesSent, bytesSent);
    // A cancel finishes the queue too (after marking the session): that session closes with 1000 and
    // sends no end frame, which would ask the server for a transcript nobody reads.
    if (session.cancelled) return;
    connection.sendText(ASRClientFrame::end().jsonText());  // a failure shows up on the receive side
    // Set under the mutex that awaitEndOfSession reads it with, so the watchdog runs only when the
    // end frame went out.
    std::lock_guard lock(session.mutex);
    session.endSent = true;
}

void ProxyWebSocketASR::receiveLoop(Session& session, WebSocketConnection& connection) {
    // ended becomes true after any terminal event, so the loop stops even when another thread
    // delivered it.
    while (!session.cancelled && !session.ended) {
        auto received = connection.receive();
        if (auto* failure = std::get_if<WebSocketFailure>(&received)) {
            // A failure after a cancel comes from our own close and is not reported.
            if (session.cancelled) return;
            if (failure->upgradeStatus == 401) {
                deliver(session, ASREvent::Error{TWXError(TWXError::Code::sessionExpired,
                                                          "Your session expired \u2014 sign in again.",
                                                          "WS upgrade rejected: HTTP 401")});
            } else {
                deliver(session, ASREvent::Error{errorForTransport(*failure, session.token)});
            }
            return;
        }
        const auto& message = std::get<WebSocketMessage>(received);
        {
            std::lock_guard lock(session.mutex);
            // Every message, text or binary, counts as a sign of life and restarts the watchdog's
            // quiet period.
            ++session.framesReceived;
            session.wakeWaiter();
        }
        // Binary messages carry nothing this client reads.
        if (!message.text) continue;

        auto decoded = ASRServerFrame::decode(message.data);
        // A frame that cannot be decoded is skipped and the session goes on.
        if (auto* failure = std::get_if<ASRServerFrame::DecodeFailure>(&decoded)) {
            // The content may hold dictated words: only its size is logged.
            Log::asr().error("Bad ASR frame: {} raw={} bytes", failure->description, message.data.size());
            continue;
        }
        auto& frame = std::get<ASRServerFrame>(decoded);
        if (auto* partial = std::get_if<ASRServerFrame::Partial>(&frame.value)) {
            deliver(session, ASREvent::Partial{std::move(partial->text), std::move(partial->language)},
                    false);
        } else if (auto* final = std::get_if<ASRServerFrame::Final>(&frame.value)) {
            deliver(session, ASREvent::Final{std::move(final->text), std::move(final->language)}, false);
        } else if (auto* error = std::get_if<ASRServerFrame::Error>(&frame.value)) {
            // The server's message is scrubbed of the token because it may echo it; this error is
            // terminal.
            deliver(session, ASREvent::Error{errorForServerFrame(
                                 error->code, SecretScrubber::scrubbed(error->message, {session.token}))});
            return;
        } else {
            // Any other frame kind is delivered as Done, which is terminal and ends the loop.
            deliver(session, ASREvent::Done{}, true);
            return;
        }
    }
}

void ProxyWebSocketASR::awaitEndOfSession(Session& session, WebSocketConnection& connection) {
    std::unique_lock lock(session.mutex);
    // With no end frame sent (a failed send or a cancel) there is nothing to wait for.
    if (!session.endSent) return;
    // One whole quiet period on the injected time; a frame wakes the wait and starts another.
    for (;;) {
        if (session.receiveEnded || session.cancelled) return;
        // Example with 30000 ms: a partial at 10 s bumps framesReceived and stops wake, so the
        // sleep ends early, the counter differs and a fresh 30 s begins; only a whole sleepFor
        // that returns true with nothing received breaks out.
        const auto seen = session.framesReceived;
        // A new stop source each round, because one whose stop was requested stays stopped.
        session.wake = std::stop_source();
        const auto woken = session.wake.get_token();
        // Unlocked while sleeping so the receive thread can count frames and wake this wait.
        lock.unlock();
        const bool quiet = options_.sleeper->sleepFor(options_.answerAfterEndTimeout, woken);
        lock.lock();
        if (quiet && session.framesReceived == seen && !session.receiveEnded && !session.cancelled) break;
    }
    lock.unlock();
    const auto ms = static_cast<long long>(options_.answerAfterEndTimeout.count());
    deliver(session,
            ASREvent::Error{TWXError(
                TWXError::Code::asrTimeout, "The dictation service didn't answer in time. Please try again.",
                "ASR client watchdog: nothing received within " + std::to_string(ms) + " ms after end")});
    // Closing ends the receive loop's blocked receive; deliver drops the timeout if a terminal
    // event already went.
    connection.close(kNormalClosure);
}

}  // namespace tellwick
