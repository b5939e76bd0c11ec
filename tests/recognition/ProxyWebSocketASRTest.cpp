/*
 * Exercises ProxyWebSocketASR through a fake token provider, a fake WebSocket connector and an
 * EventRecorder that collects what the client's callbacks deliver. A test drives the client with
 * start, sendAudio, sendVoiced, finishAudio and cancel. The client fetches a token, builds the
 * stream URL, connects and sends a JSON start frame, binary audio frames and text control frames,
 * which the fake connection records. Frames the test pushes into the connection come back as
 * recorder events tagged with the session serial, and failures arrive as error events read through
 * testing::errorOf. Because the client works on its own threads, each test waits on a fake's
 * condition before asserting, and it resets the client to join those threads before checking that
 * nothing more arrived.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "EventRecorder.h"
#include "FakeWebSocket.h"
#include "foundation/Log.h"
#include "recognition/ProxyWebSocketASR.h"
#include "support/FakeAccessTokenProvider.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;
using testing::EventRecorder;
using testing::FakeAccessTokenProvider;
using testing::FakeWebSocketConnection;
using testing::FakeWebSocketConnector;
using Sent = FakeWebSocketConnection::Sent;
using Code = TWXError::Code;

// Every client gets this endpoint unless a test passes its own; with the fixture's token, the
// first test expects the connector to see it with "?token=tok.en-1" appended.
constexpr auto kBaseURL = "wss://proxy.example/v1/asr/stream";

// The first field of Sent tells a text frame (true) from a binary one (false).
Sent text(std::string data) {
    return Sent{true, std::move(data)};
}
Sent binary(std::string data) {
    return Sent{false, std::move(data)};
}
// The hints and terms come in as JSON array texts and are parsed so that the expected frame is
// built the same way as a real one; dump() writes compact JSON with object keys in sorted order.
Sent startFrame(const std::string& hints, const std::string& terms) {
    return text(nlohmann::json{{"type", "start"},
                               {"languageHints", nlohmann::json::parse(hints)},
                               {"dictionary", nlohmann::json::parse(terms)}}
                    .dump());
}
const Sent kVoiced = text(R"({"type":"voiced"})");
const Sent kEnd = text(R"({"type":"end"})");

// Time that moves only when the test says: each wait is recorded and lasts until the test lets
// it pass or its stop token ends it.
class GatedSleeper final : public Sleeper {
  public:
    // duration is what the client asked for; ending stays none while the wait is pending, becomes
    // passed when passAll released it, and woken when its stop token ended it first. The defaulted
    // == lets a test compare whole records.
    struct Wait {
        enum class Ending { none, passed, woken };
        std::chrono::milliseconds duration;
        Ending ending = Ending::none;
        bool operator==(const Wait&) const = default;
    };

    // Each call takes the next index, so waits are released strictly in the order they began:
    // after two waits (indexes 0 and 1), passAll sets passed_ to 2 and both predicates hold, while
    // a third wait gets index 2 and blocks until the next passAll.
    bool sleepFor(std::chrono::milliseconds duration, std::stop_token stop) override {
        std::unique_lock lock(mutex_);
        const std::size_t index = waits_.size();
        waits_.push_back({duration});
        // Wakes waitForWaits so that it sees the new count.
        changed_.notify_all();
        // condition_variable_any::wait with a stop_token returns the predicate's value, so false
        // means a stop was requested before the wait was passed.
        const bool passed = changed_.wait(lock, stop, [&] { return passed_ > index; });
        waits_[index].ending = passed ? Wait::Ending::passed : Wait::Ending::woken;
        changed_.notify_all();
        return passed;
    }
    // Every wait begun so far runs to its end.
    void passAll() {
        std::lock_guard lock(mutex_);
        // Only waits already recorded are released; one that starts later needs another passAll.
        passed_ = waits_.size();
        changed_.notify_all();
    }
    // Blocks (real time, 5 s at most) until this many waits have begun.
    bool waitForWaits(std::size_t count) {
        std::unique_lock lock(mutex_);
        // wait_for returns the predicate's value when it times out, so fewer waits than asked
        // gives false, which the test's ASSERT turns into a failure instead of a hang.
        return changed_.wait_for(lock, 5s, [&] { return waits_.size() >= count; });
    }
    // Returns a copy taken under the lock, so a test reads a consistent snapshot while the
    // client's thread may still be adding waits.
    std::vector<Wait> waits() {
        std::lock_guard lock(mutex_);
        return waits_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::vector<Wait> waits_;
    // Count of released waits: a wait whose index is below it has passed.
    std::size_t passed_ = 0;
};

// Used with waitUntil; it ignores the close code and holds once the last recorded frame is the end
// frame.
bool endsWithEnd(const std::vector<Sent>& sent, const std::optional<std::uint16_t>&) {
    return !sent.empty() && sent.back() == kEnd;
}

class ProxyWebSocketASRTest : public ::testing::Test {
  protected:
    // The callbacks hold the fixture's recorder by reference, so every event lands there; the
    // fixture outlives the client, which each test owns locally.
    std::unique_ptr<ProxyWebSocketASR> makeClient(ProxyWebSocketASR::Options options = {},
                                                  std::string baseURL = kBaseURL) {
        return std::make_unique<ProxyWebSocketASR>(std::move(baseURL), tokens, connector,
                                                   ProxyWebSocketASR::Callbacks{std::ref(recorder)}, options);
    }

    // Collects log lines so tests can check hasLine and contains.
    Log::Capture log;
    // Every session gets this token unless a test holds it or sets a failure; it shows up again in
    // the expected URL and in the redaction cases.
    FakeAccessTokenProvider tokens{"tok.en-1"};
    // Shared with every client; a test calls expectConnection before start to get the connection
    // that the next connect returns.
    std::shared_ptr<FakeWebSocketConnector> connector = std::make_shared<FakeWebSocketConnector>();
    EventRecorder recorder;
};

TEST_F(ProxyWebSocketASRTest, FullSessionSendsInCallOrderAndDeliversServerFramesWithItsSerial) {
    auto connection = connector->expectConnection();
    auto client = makeClient();
    // There is no session before start, so this chunk must not appear among the sent frames.
    client->sendAudio("dropped: no session yet");
    const auto serial = client->start({"zh", "en"}, {"Tellwick"});
    // This 4-byte chunk and the 2-byte one below make up the "2 frames (6 bytes)" in the finish
    // log line.
    client->sendAudio(std::string("\x01\x00\x02\x00", 4));
    client->sendVoiced();
    client->sendAudio(std::string("\x03\x00", 2));
    client->finishAudio();
    // Audio after finishAudio is dropped, so end stays the last frame sent.
    client->sendAudio("dropped: finished");
    // Server frames are pushed only after end has gone out, so the order of sends is not mixed
    // with the receive side.
    ASSERT_TRUE(connection->waitUntil(endsWithEnd));

    connection->pushText(R"({"type":"partial","text":"he","language":"en"})");
    // A binary frame from the server yields no event: only the partial, final and done produce the
    // three events counted below.
    connection->push(WebSocketMessage{false, std::string("\x00\x01", 2)});
    connection->pushText(R"({"type":"final","text":"hello"})");
    // The extra "version" field does not stop the done frame from being delivered.
    connection->pushText(R"({"type":"done","version":"x"})");
    // Comes after done, so it must never be read or delivered.
    connection->pushText(R"({"type":"partial","text":"late"})");
    ASSERT_TRUE(recorder.waitForCount(3));

    EXPECT_EQ(connection->sent(), (std::vector<Sent>{startFrame(R"(["zh","en"])", R"(["Tellwick"])"),
                                                     binary(std::string("\x01\x00\x02\x00", 4)), kVoiced,
                                                     binary(std::string("\x03\x00", 2)), kEnd}));
    EXPECT_EQ(connector->urls(),
              std::vector<std::string>{"wss://proxy.example/v1/asr/stream?token=tok.en-1"});
    const auto events = recorder.events();
    ASSERT_EQ(events.size(), 3u);
    for (const auto& event : events) EXPECT_EQ(event.session, serial);
    const auto& partial = std::get<ASREvent::Partial>(events[0].value);
    EXPECT_EQ(partial.text, "he");
    EXPECT_EQ(partial.language, "en");
    const auto& final = std::get<ASREvent::Final>(events[1].value);
    EXPECT_EQ(final.text, "hello");
    // A final frame with no "language" field gives an empty optional.
    EXPECT_EQ(final.language, std::nullopt);
    EXPECT_TRUE(std::holds_alternative<ASREvent::Done>(events[2].value));

    EXPECT_TRUE(log.hasLine("asr", "ASR session started (langs=zh,en)"));
    EXPECT_TRUE(log.hasLine("asr", "WS: first audio frame sent (4 bytes)"));
    EXPECT_TRUE(log.hasLine("asr", "WS: audio stream finished, sent 2 frames (6 bytes)"));
    EXPECT_FALSE(connection->closeCode()) << "done leaves the connection open until the next cancel";
    // Starting another session closes the open connection with code 1000 before connecting again.
    auto next = connector->expectConnection();
    client->start({}, {});
    EXPECT_EQ(connection->closeCode(), 1000);
    // Waits for the new session's start frame, so the second connection is in use before the
    // client is destroyed.
    ASSERT_TRUE(next->waitUntil([](const auto& sent, const auto&) { return !sent.empty(); }));
    client.reset();
    // The client let go of each connection only after its closing handshake was over.
    EXPECT_TRUE(connection->closeAwaited());
    EXPECT_TRUE(next->closeAwaited());
    // Its threads are joined: the frame after done was never read, let alone delivered.
    EXPECT_EQ(connection->receivesStarted(), 4u);
    EXPECT_EQ(recorder.events().size(), 3u);
}

TEST_F(ProxyWebSocketASRTest, ChunksQueuedWhileTheTokenIsAwaitedFollowTheStartFrameInOrder) {
    auto connection = connector->expectConnection();
    // Holds the token fetch, so the session cannot connect while the audio below is queued.
    tokens.hold();
    auto client = makeClient();
    client->start({}, {});
    ASSERT_TRUE(tokens.waitForHeldCallers(1));
    for (char c = 'a'; c <= 'e'; ++c) client->sendAudio(std::string(3, c));
    client->finishAudio();
    // Once the token is released, the start frame goes first and then the five queued chunks in
    // the order they were given, then end.
    tokens.release();
    ASSERT_TRUE(connection->waitUntil(endsWithEnd));
    EXPECT_EQ(connection->sent(), (std::vector<Sent>{startFrame("[]", "[]"), binary("aaa"), binary("bbb"),
                                                     binary("ccc"), binary("ddd"), binary("eee"), kEnd}));
    // With no hints the language list in the log is empty.
    EXPECT_TRUE(log.hasLine("asr", "ASR session started (langs=)"));
}

TEST_F(ProxyWebSocketASRTest, FinishRightAfterStartSendsStartThenEnd) {
    auto connection = connector->expectConnection();
    auto client = makeClient();
    client->start({"en"}, {});
    client->finishAudio();
    ASSERT_TRUE(connection->waitUntil(endsWithEnd));
    EXPECT_EQ(connection->sent(), (std::vector<Sent>{startFrame(R"(["en"])", "[]"), kEnd}));
    // A session with no audio still logs its totals, here zero frames and zero bytes.
    EXPECT_TRUE(log.hasLine("asr", "WS: audio stream finished, sent 0 frames (0 bytes)"));
}

TEST_F(ProxyWebSocketASRTest, TokenFailureDeliversOneErrorAndOpensNoConnection) {
    // A TWXError from the provider reaches the recorder unchanged; any other exception becomes
    // sessionExpired, with the exception's message in the detail.
    struct Case {
        std::exception_ptr failure;
        TWXError expected;
    } cases[] = {
        {std::make_exception_ptr(TWXError(Code::notAuthenticated, "Sign in first.", "no session")),
         TWXError(Code::notAuthenticated, "Sign in first.", "no session")},
        {std::make_exception_ptr(std::runtime_error("keyring locked")),
         TWXError(Code::sessionExpired, "Your session expired \u2014 sign in again.",
                  "ASR: token provider error: keyring locked")},
    };
    for (const auto& c : cases) {
        EventRecorder events;
        tokens.setFailure(c.failure);
        {
            ProxyWebSocketASR client(kBaseURL, tokens, connector, {std::ref(events)});
            client.start({"en"}, {});
            ASSERT_TRUE(events.waitForCount(1));
        }  // joins the session's thread: whatever else it would do is done
        ASSERT_EQ(events.events().size(), 1u);
        ASSERT_NE(testing::errorOf(events.events()[0]), nullptr);
        EXPECT_EQ(*testing::errorOf(events.events()[0]), c.expected);
    }
    // Neither case made a connect call, since the session stops before building a URL.
    EXPECT_TRUE(connector->urls().empty());
}

TEST_F(ProxyWebSocketASRTest, ASessionReplacedWhileAwaitingItsTokenOpensNothingAndStaysSilent) {
    auto connection = connector->expectConnection();
    // The first session's token fetch is held, so it is still waiting when the second start
    // replaces it.
    tokens.hold();
    auto client = makeClient();
    const auto first = client->start({"en"}, {});
    ASSERT_TRUE(tokens.waitForHeldCallers(1));
    // Were the replaced session still to report its token outcome, this failure would show up as
    // an extra error event.
    tokens.setFailure(std::make_exception_ptr(std::runtime_error("would be reported if not cancelled")));
    const auto second = client->start({"de"}, {});
    // Each start returns a larger serial than the one before.
    EXPECT_GT(second, first);
    ASSERT_TRUE(tokens.waitForHeldCallers(1));
    // Cleared before release, so the second session gets its token and connects.
    tokens.setFailure(nullptr);
    tokens.release();
    ASSERT_TRUE(connection->waitUntil([](const auto& sent, const auto&) { return !sent.empty(); }));
    // The done frame ends the second session with the one event checked below, tagged with its
    // serial.
    connection->pushText(R"({"type":"done"})");
    ASSERT_TRUE(recorder.waitForCount(1));
    EXPECT_EQ(connector->urls().size(), 1u) << "only the second session connects";
    EXPECT_EQ(connection->sent().front(), startFrame(R"(["de"])", "[]"));
    const auto events = recorder.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].session, second);
}

TEST_F(ProxyWebSocketASRTest, AudioSendFailureReportsTheFramesSentBeforeItAndSendsNoEnd) {
    auto connection = connector->expectConnection();
    // The first twelve binary sends succeed and the thirteenth fails.
    connection->failBinaryAfter(12);
    auto client = makeClient();
    client->start({}, {});
    for (int i = 0; i < 20; ++i) client->sendAudio("pcm");
    client->finishAudio();
    ASSERT_TRUE(recorder.waitForCount(1));
    const auto events = recorder.events();
    const auto* error = testing::errorOf(events[0]);
    ASSERT_NE(error, nullptr);
    // The detail counts only the frames sent before the failing one.
    EXPECT_EQ(*error, TWXError(Code::networkUnreachable, "Dictation stream interrupted.",
                               "WS audio send failed after 12 frames: Broken pipe"));
    const auto sent = connection->sent();
    // No end frame follows a failed audio send, although finishAudio was called.
    EXPECT_EQ(sent.size(), 13u) << "start and twelve audio frames";
    EXPECT_NE(sent.back(), kEnd);
}

// Once the receiving side has failed the connection (a message over the limit, here), a send that
// fails is part of that end: the session reports the receive's cause, even when the send's failure
// comes first.
TEST_F(ProxyWebSocketASRTest, ASendFailingAsPartOfTheReceivesEndReportsOnlyTheReceivesCause) {
    auto connection = connector->expectConnection();
    WebSocketFailure sendFailure{
        "websocket", 1, "The WebSocket stream was gracefully closed at both endpoints", std::nullopt, false};
    // Marks this send failure as part of the receive side's end, so the session takes its error
    // from the receive.
    sendFailure.reportedByReceive = true;
    // The first chunk goes out and the second fails.
    connection->failBinaryAfter(1, sendFailure);
    auto client = makeClient();
    client->start({}, {});
    client->sendAudio("pcm");
    client->sendAudio("pcm");
    // Makes sure the send failure comes before the receive failure, the order this test is about.
    ASSERT_TRUE(connection->waitForAFailedBinarySend());
    connection->fail(WebSocketFailure{
        "beast.http", 9, "the server sent a message over the limit of 1048576 bytes", std::nullopt, false});
    ASSERT_TRUE(recorder.waitForCount(1));
    client.reset();  // joins the session's threads: whatever they would deliver has been
    const auto events = recorder.events();
    ASSERT_EQ(events.size(), 1u);
    // The detail describes only the receive's failure, and only one error is delivered.
    EXPECT_EQ(*testing::errorOf(events[0]),
              TWXError(Code::networkUnreachable, "Couldn't reach the dictation service.",
                       "WS transport error: beast.http 9 \u2014 the server sent a message over the limit of "
                       "1048576 bytes"));
}

TEST_F(ProxyWebSocketASRTest, StartFrameThatCannotBeEncodedEndsTheSessionBeforeAnythingIsSent) {
    auto connection = connector->expectConnection();
    auto client = makeClient();
    // The byte 0xFF is not valid UTF-8, so the start frame cannot be encoded as JSON.
    client->start({"en"}, {"damaged \xFF term"});
    client->sendAudio("pcm");
    client->finishAudio();
    ASSERT_TRUE(recorder.waitForCount(1));
    EXPECT_EQ(*testing::errorOf(recorder.events()[0]),
              TWXError(Code::networkUnreachable, "Couldn't reach the dictation service.",
                       "WS start frame send failed: ASRClientFrame: JSON not UTF-8"));
    // With no start frame, neither the audio nor the end frame that follow is sent.
    EXPECT_TRUE(connection->sent().empty());
}

TEST_F(ProxyWebSocketASRTest, BadFramesAreLoggedBySizeOnlyAndReadingGoesOn) {
    auto connection = connector->expectConnection();
    auto client = makeClient();
    client->start({}, {});
    // This text is 22 bytes, the raw size in the log line; its words must not reach the log.
    connection->pushText("not json, secret words");
    // Type matching is case-sensitive, so "Done" is an unknown type and ends nothing; the frame is
    // 15 bytes.
    connection->pushText(R"({"type":"Done"})");
    connection->pushText(R"({"type":5})");
    // Reading goes on after the bad frames, so this final is the one event delivered.
    connection->pushText(R"({"type":"final","text":"kept"})");
    ASSERT_TRUE(recorder.waitForCount(1));
    EXPECT_EQ(std::get<ASREvent::Final>(recorder.events()[0].value).text, "kept");
    EXPECT_TRUE(log.hasLine("asr", "Bad ASR frame: Not a JSON text raw=22 bytes"));
    EXPECT_TRUE(log.hasLine("asr", "Bad ASR frame: Unknown ASR frame type: Done raw=15 bytes"));
    EXPECT_FALSE(log.contains("secret words"));
}

TEST_F(ProxyWebSocketASRTest, ServerErrorFrameEndsTheSessionWithItsMappedError) {
    auto connection = connector->expectConnection();
    auto client = makeClient();
    client->start({}, {});
    // An error frame ends the session, so the final pushed after it is never read.
    connection->pushText(R"({"type":"error","code":"concurrency_limit","message":"Too many sessions."})");
    connection->pushText(R"({"type":"final","text":"not read"})");
    ASSERT_TRUE(recorder.waitForCount(1));
    client.reset();  // joins the session's threads
    EXPECT_EQ(connection->receivesStarted(), 1u) << "nothing is read after the error";
    ASSERT_EQ(recorder.events().size(), 1u);
    // The code concurrency_limit maps to asrConcurrencyLimit, and the server's message becomes the
    // text shown to the user.
    EXPECT_EQ(
        *testing::errorOf(recorder.events()[0]),
        TWXError(Code::asrConcurrencyLimit, "Too many sessions.", "ASR server: code=concurrency_limit"));
}

TEST_F(ProxyWebSocketASRTest, SecretsEchoedInAServerErrorAreReplaced) {
    // Each case echoes a secret in a different form: the token inside a URL query, the token
    // alone, and a bearer value after an Authorization header.
    const struct {
        std::string message;
        std::string shown;
    } cases[] = {
        {"cannot open wss://proxy.example/v1/asr/stream?token=tok.en-1&v=2",
         "cannot open wss://proxy.example/v1/asr/stream?token=[redacted]&v=2"},
        {"session tok.en-1 unknown", "session [redacted] unknown"},
        {"header was Authorization: Bearer abc.def", "header was Authorization: Bearer [redacted]"},
    };
    for (const auto& c : cases) {
        // Each case uses a new client and connection, so each error is the first and only event of
        // its session.
        auto connection = connector->expectConnection();
        EventRecorder events;
        ProxyWebSocketASR client(kBaseURL, tokens, connector, {std::ref(events)});
        client.start({}, {});
        connection->pushText(
            nlohmann::json{{"type", "error"}, {"code", "boom"}, {"message", c.message}}.dump());
        ASSERT_TRUE(events.waitForCount(1));
        EXPECT_EQ(*testing::errorOf(events.events()[0]),
                  TWXError(Code::unexpected, c.shown, "ASR server: code=boom"));
    }
}

TEST_F(ProxyWebSocketASRTest, ConnectFailuresAreReportedOnce) {
    struct Case {
        WebSocketFailure failure;
        TWXError expected;
    } cases[] = {
        {WebSocketFailure{"boost.beast.websocket", 15,
                          "The WebSocket handshake was declined by the remote peer", 401},
         TWXError(Code::sessionExpired, "Your session expired \u2014 sign in again.",
                  "WS upgrade rejected: HTTP 401")},
        {WebSocketFailure{"boost.beast.websocket", 15, "declined", 403},
         TWXError(Code::networkUnreachable, "Couldn't reach the dictation service.",
                  "WS transport error: boost.beast.websocket 15 \u2014 declined (upgrade answered with HTTP "
                  "403)")},
        {WebSocketFailure{"system", 111, "Connection refused"},
         TWXError(Code::networkUnreachable, "Couldn't reach the dictation service.",
                  "WS transport error: system 111 \u2014 Connection refused")},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        connector->setFailure(c.failure);
        EventRecorder events;
        {
            ProxyWebSocketASR client(kBaseURL, tokens, connector, {std::ref(events)});
            client.start({}, {});
            ASSERT_TRUE(events.waitForCount(1));
        }  // joins the session's thread: whatever else it would do is done
        ASSERT_EQ(events.events().size(), 1u);
        EXPECT_EQ(*testing::errorOf(events.events()[0]), c.expected);
        // The URL count grows by exactly one per case, so a failed connect is never retried.
        EXPECT_EQ(connector->urls().size(), i + 1) << "one attempt, no retry";
    }
}

TEST_F(ProxyWebSocketASRTest, StreamURLReplacesTheQueryWithThePercentEncodedToken) {
    struct Case {
        const char* base;
        const char* token;
        std::optional<std::string> expected;
    } cases[] = {
        {"wss://proxy.example/v1/asr/stream?x=1&y=2", "abc", "wss://proxy.example/v1/asr/stream?token=abc"},
        {"ws://127.0.0.1:8443/v1/asr/stream#frag", "a.b-c_d~",
         "ws://127.0.0.1:8443/v1/asr/stream?token=a.b-c_d~"},
        {"wss://proxy.example/v1/asr/stream", "a+b/c=d e&f",
         "wss://proxy.example/v1/asr/stream?token=a%2Bb%2Fc%3Dd%20e%26f"},
        {"https://proxy.example/v1/asr/stream", "abc", std::nullopt},
        {"not a url", "abc", std::nullopt},
    };
    for (const auto& c : cases) {
        auto client = makeClient({}, c.base);
        EXPECT_EQ(client->streamURL(c.token), c.expected) << c.base;
    }
}

TEST_F(ProxyWebSocketASRTest, AnInvalidEndpointIsReportedNotFatal) {
    // The https scheme yields no stream URL, which start reports as an error event instead of
    // throwing.
    auto client = makeClient({}, "https://proxy.example/v1/asr/stream");
    client->start({}, {});
    ASSERT_TRUE(recorder.waitForCount(1));
    EXPECT_EQ(testing::errorOf(recorder.events()[0])->code, Code::networkUnreachable);
    EXPECT_TRUE(connector->urls().empty());
}

TEST_F(ProxyWebSocketASRTest, CancelClosesWith1000AndNoEventOfTheSessionFollows) {
    auto connection = connector->expectConnection();
    auto client = makeClient();
    // Cancel with no session does nothing, and a second cancel below changes nothing either.
    client->cancel();  // no session: nothing happens
    client->start({}, {});
    client->sendAudio("pcm");
    // Two frames, the start and the chunk, have gone out before the cancel.
    ASSERT_TRUE(connection->waitUntil([](const auto& sent, const auto&) { return sent.size() == 2; }));
    client->cancel();
    client->cancel();
    EXPECT_EQ(connection->closeCode(), 1000);
    // A frame and a failure arriving after cancel produce no event.
    connection->pushText(R"({"type":"final","text":"too late"})");
    connection->fail(WebSocketFailure{"system", 104, "Connection reset by peer"});
    client->sendAudio("dropped");
    client.reset();  // joins the session's threads: anything they would deliver has been delivered
    EXPECT_TRUE(recorder.events().empty());
    EXPECT_EQ(connection->sent().size(), 2u) << "start and the one chunk sent before the cancel";
}

TEST_F(ProxyWebSocketASRTest, SilenceAfterEndEndsTheSessionWithATimeout) {
    auto connection = connector->expectConnection();
    auto sleeper = std::make_shared<GatedSleeper>();
    // The watchdog waits 150 ms on the gated sleeper, so the test decides when that time has
    // passed.
    auto client = makeClient(ProxyWebSocketASR::Options{150ms, sleeper});
    client->start({}, {});
    client->sendAudio("pcm");
    ASSERT_TRUE(connection->waitUntil([](const auto& sent, const auto&) { return sent.size() == 2; }));
    EXPECT_TRUE(sleeper->waits().empty()) << "no timer while the user may still be speaking";

    client->finishAudio();
    // finishAudio starts the first watchdog wait.
    ASSERT_TRUE(sleeper->waitForWaits(1));
    connection->pushText(R"({"type":"partial","text":"still thinking"})");
    ASSERT_TRUE(recorder.waitForCount(1));
    // The frame ended the first wait and started a whole new one.
    ASSERT_TRUE(sleeper->waitForWaits(2));
    const auto waits = sleeper->waits();
    EXPECT_EQ(waits[0], (GatedSleeper::Wait{150ms, GatedSleeper::Wait::Ending::woken}));
    EXPECT_EQ(waits[1].duration, 150ms);
    EXPECT_EQ(recorder.events().size(), 1u);

    // Releases the second wait, so the watchdog fires and delivers the timeout error.
    sleeper->passAll();
    ASSERT_TRUE(recorder.waitForCount(2));
    const auto events = recorder.events();
    EXPECT_TRUE(std::holds_alternative<ASREvent::Partial>(events[0].value));
    EXPECT_EQ(*testing::errorOf(events[1]),
              TWXError(Code::asrTimeout, "The dictation service didn't answer in time. Please try again.",
                       "ASR client watchdog: nothing received within 150 ms after end"));
    // After the timeout the client closes the connection with 1000.
    EXPECT_TRUE(connection->waitUntil([](const auto&, const auto& code) { return code == 1000; }));
    connection->pushText(R"({"type":"done"})");
    client.reset();  // joins the session's threads: anything they would deliver has been delivered
    EXPECT_EQ(recorder.events().size(), 2u) << "nothing after the timeout";
    // The done pushed after the timeout starts no further wait and delivers no event.
    EXPECT_EQ(sleeper->waits().size(), 2u);
}

}  // namespace
}  // namespace tellwick
