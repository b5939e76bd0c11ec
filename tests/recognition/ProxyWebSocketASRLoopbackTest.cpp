// The recognition client on Beast against the fake proxy over real loopback sockets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <nlohmann/json.hpp>

#include "EventRecorder.h"
#include "recognition/ProxyWebSocketASR.h"
#include "recognition/linux/BeastWebSocketConnector.h"
#include "support/FakeAccessTokenProvider.h"
#include "support/FakeProxyPeer.h"
#include "support/FifoInPlace.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;
using testing::EventRecorder;
using testing::FakeAccessTokenProvider;
using testing::FakeProxyPeer;
using testing::RecognitionScript;
using testing::Security;
using Step = RecognitionScript::Step;
using Code = TWXError::Code;
using json = nlohmann::json;

std::shared_ptr<BeastWebSocketConnector> connectorTrustingTheTestAuthority(
    const std::string& caFile = FakeProxyPeer::caFile()) {
    BeastWebSocketConnector::Options options;
    options.trust = TlsTrust::onlyAuthorityIn(caFile);
    options.closeTimeout = 1000ms;
    return std::make_shared<BeastWebSocketConnector>(options);
}

// A text frame as a client would send it, masked: no server may send one (RFC 6455, 5.1).
std::string maskedTextFrame(std::string_view payload) {
    const char key[4] = {0x12, 0x34, 0x56, 0x78};
    std::string frame{'\x81', static_cast<char>(0x80 | payload.size())};  // payload under 126 bytes
    frame.append(key, 4);
    for (std::size_t i = 0; i < payload.size(); ++i)
        frame.push_back(static_cast<char>(payload[i] ^ key[i % 4]));
    return frame;
}

// A close frame as a server sends it, unmasked, whatever its payload holds.
std::string closeFrame(std::string_view payload) {
    std::string frame{'\x88'};
    if (payload.size() < 126) {
        frame.push_back(static_cast<char>(payload.size()));
    } else {
        frame += {'\x7E', static_cast<char>(payload.size() >> 8), static_cast<char>(payload.size() & 0xFF)};
    }
    return frame.append(payload);
}

std::string closePayload(std::uint16_t code, std::string_view reason = {}) {
    return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)}.append(reason);
}

// Waits for work that, when the fault is back, never returns; then the test cannot join it.
void expectToEndWithin(std::future<void>& work, std::chrono::milliseconds limit, const char* what) {
    if (work.wait_for(limit) == std::future_status::ready) return;
    std::fprintf(stderr, "%s did not return within %lld ms\n", what, static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

class ProxyWebSocketASRLoopbackTest : public ::testing::Test {
  protected:
    std::unique_ptr<ProxyWebSocketASR> makeClient(std::string url,
                                                  std::chrono::milliseconds afterEnd = 5000ms) {
        return std::make_unique<ProxyWebSocketASR>(
            std::move(url), tokens, connectorTrustingTheTestAuthority(),
            ProxyWebSocketASR::Callbacks{std::ref(recorder)}, ProxyWebSocketASR::Options{afterEnd});
    }
    // The first event, an error.
    TWXError firstError() {
        EXPECT_TRUE(recorder.waitForCount(1));
        const auto events = recorder.events();
        const auto* error = events.empty() ? nullptr : testing::errorOf(events.front());
        return error ? *error : TWXError(Code::telemetryDisabled, "no error event", "");
    }
    // The single error of a session that ends with one. The client goes: its end joins the
    // session's threads, so whatever they delivered after the error has been recorded by then.
    TWXError onlyError(std::unique_ptr<ProxyWebSocketASR>& client) {
        const auto error = firstError();
        client.reset();
        EXPECT_EQ(recorder.events().size(), 1u);
        return error;
    }

    FakeAccessTokenProvider tokens{"eyJ.a+b/c=="};
    EventRecorder recorder;
};

TEST_F(ProxyWebSocketASRLoopbackTest, FullSessionOverTls) {
    FakeProxyPeer peer;
    peer.setRecognitionScript(RecognitionScript()
                                  .afterStart(Step::text(R"({"type":"partial","text":"he","language":null})"))
                                  .afterEnd(Step::text(R"({"type":"final","text":"hello","language":"en"})"))
                                  .afterEnd(Step::text(R"({"type":"done"})")));
    auto client = makeClient(peer.recognitionURL() + "?x=1&y=2");
    const auto serial = client->start({"zh", "en"}, {"Tellwick"});
    const std::string chunk("\x10\x00\x20\x00", 4);
    client->sendAudio(chunk);
    client->sendVoiced();
    client->sendAudio(chunk);
    client->finishAudio();
    ASSERT_TRUE(recorder.waitForCount(3));

    const auto events = recorder.events();
    EXPECT_EQ(std::get<ASREvent::Partial>(events[0].value).text, "he");
    EXPECT_EQ(std::get<ASREvent::Partial>(events[0].value).language, std::nullopt);
    EXPECT_EQ(std::get<ASREvent::Final>(events[1].value).language, "en");
    EXPECT_TRUE(std::holds_alternative<ASREvent::Done>(events[2].value));
    for (const auto& event : events) EXPECT_EQ(event.session, serial);

    client->cancel();
    ASSERT_TRUE(peer.server().waitFor([](const testing::Journal& j) { return !j.closes.empty(); }));
    const auto journal = peer.journal();
    ASSERT_EQ(journal.requests.size(), 1u);
    const auto& upgrade = journal.requests[0];
    EXPECT_EQ(upgrade.target, "/v1/asr/stream?token=eyJ.a%2Bb%2Fc%3D%3D");
    EXPECT_EQ(peer.recognitionTokens(), std::vector<std::string>{"eyJ.a+b/c=="});
    EXPECT_FALSE(upgrade.header("Authorization"));
    EXPECT_FALSE(upgrade.header("Sec-WebSocket-Protocol"));

    const auto messages = journal.messagesOn(1);
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(json::parse(messages[0].payload),
              (json{{"type", "start"}, {"languageHints", {"zh", "en"}}, {"dictionary", {"Tellwick"}}}));
    EXPECT_EQ(messages[1], (testing::WebSocketMessage{true, chunk}));
    EXPECT_EQ(json::parse(messages[2].payload), (json{{"type", "voiced"}}));
    EXPECT_EQ(messages[3], (testing::WebSocketMessage{true, chunk}));
    EXPECT_EQ(json::parse(messages[4].payload), (json{{"type", "end"}}));
    EXPECT_FALSE(messages[0].binary);
    ASSERT_EQ(journal.closes.size(), 1u);
    EXPECT_EQ(journal.closes[0].code, 1000);
    EXPECT_EQ(journal.closes[0].reason, "");
}

// The authority is read when the trust is made. A FIFO put in its file's place later is never
// opened: a connection that opened it would wait for a writer for good, out of reach of any stop.
TEST_F(ProxyWebSocketASRLoopbackTest, ASessionNeverOpensTheAuthorityFileAgain) {
    testing::TempFolder folder;
    const auto caFile = folder / "ca.pem";
    std::filesystem::copy_file(FakeProxyPeer::caFile(), caFile);
    FakeProxyPeer peer;
    peer.setRecognitionScript(RecognitionScript()
                                  .afterEnd(Step::text(R"({"type":"final","text":"hello","language":"en"})"))
                                  .afterEnd(Step::text(R"({"type":"done"})")));
    auto client = std::make_unique<ProxyWebSocketASR>(peer.recognitionURL(), tokens,
                                                      connectorTrustingTheTestAuthority(caFile.string()),
                                                      ProxyWebSocketASR::Callbacks{std::ref(recorder)});
    const testing::FifoInPlace fifo(caFile);  // goes before the client, letting go what waits on it

    client->start({}, {});
    client->sendAudio("pcm");
    client->finishAudio();
    ASSERT_TRUE(recorder.waitForCount(2));
    const auto events = recorder.events();
    EXPECT_EQ(std::get<ASREvent::Final>(events[0].value).text, "hello");
    EXPECT_TRUE(std::holds_alternative<ASREvent::Done>(events[1].value));
}

// One TLS context per connector: the system's authorities as they were at its first wss://
// connect hold for every later connection. (OpenSSL's default locations follow SSL_CERT_FILE,
// which points them at the test authority for a while.)
TEST_F(ProxyWebSocketASRLoopbackTest, TheSystemsAuthoritiesAreLoadedOnceForEveryConnection) {
    FakeProxyPeer peer;
    const auto opens = [&](BeastWebSocketConnector& connector) {
        return std::holds_alternative<std::shared_ptr<WebSocketConnection>>(
            connector.connect(peer.recognitionURL() + "?token=t", {}));
    };
    BeastWebSocketConnector connector;
    {
        const testing::ScopedEnv authorities("SSL_CERT_FILE", FakeProxyPeer::caFile());
        ASSERT_TRUE(opens(connector));
    }
    EXPECT_TRUE(opens(connector)) << "the system's authorities were loaded again";
    EXPECT_TRUE(opens(connector));
    BeastWebSocketConnector another;
    EXPECT_FALSE(opens(another)) << "the system's own authorities trust the test authority";
}

TEST_F(ProxyWebSocketASRLoopbackTest, JunkFromTheServerIsSkipped) {
    FakeProxyPeer peer;
    peer.setRecognitionScript(RecognitionScript()
                                  .afterStart(Step::text("not json"))
                                  .afterStart(Step::text(R"({"type":"Done"})"))
                                  .afterStart(Step::text(R"({"type":5})"))
                                  .afterStart(Step::binary(std::string("\x00\x01", 2)))
                                  .afterStart(Step::text(R"({"type":"done","extra":true})"))
                                  .afterStart(Step::text(R"({"type":"partial","text":"late"})")));
    auto client = makeClient(peer.recognitionURL());
    client->start({}, {});
    ASSERT_TRUE(recorder.waitForCount(1));
    client.reset();  // joins the session's threads
    ASSERT_EQ(recorder.events().size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ASREvent::Done>(recorder.events()[0].value));
}

TEST_F(ProxyWebSocketASRLoopbackTest, ServerErrorFramesMapByCode) {
    struct Case {
        const char* code;
        Code expected;
    } cases[] = {{"upstream_timeout", Code::asrTimeout},
                 {"concurrency_limit", Code::asrConcurrencyLimit},
                 {"unauthorized", Code::sessionExpired},
                 {"boom", Code::unexpected},
                 {"", Code::unexpected}};
    FakeProxyPeer peer;
    for (const auto& c : cases) {
        EventRecorder events;
        peer.setRecognitionScript(RecognitionScript().afterStart(
            Step::text(json{{"type", "error"}, {"code", c.code}, {"message", "Server says."}}.dump())));
        ProxyWebSocketASR client(peer.recognitionURL(), tokens, connectorTrustingTheTestAuthority(),
                                 {std::ref(events)});
        client.start({}, {});
        ASSERT_TRUE(events.waitForCount(1)) << c.code;
        EXPECT_EQ(*testing::errorOf(events.events()[0]),
                  TWXError(c.expected, "Server says.", std::string("ASR server: code=") + c.code));
    }
}

TEST_F(ProxyWebSocketASRLoopbackTest, RefusedUpgradesAndUnreachableServers) {
    const TWXError expired(Code::sessionExpired, "Your session expired \u2014 sign in again.",
                           "WS upgrade rejected: HTTP 401");
    {
        FakeProxyPeer peer;
        peer.setRecognitionScript(RecognitionScript::rejectWith(401));
        auto client = makeClient(peer.recognitionURL());
        client->start({}, {});
        client->sendAudio("pcm");
        client->finishAudio();
        EXPECT_EQ(onlyError(client), expired);
        EXPECT_TRUE(peer.journal().messages.empty());
    }
    for (const auto& [security, status] :
         {std::pair{Security::tls, 403}, std::pair{Security::tls, 500},
          std::pair{Security::untrustedTls, 101}, std::pair{Security::wrongHostTls, 101}}) {
        recorder.clear();
        FakeProxyPeer peer(security);
        if (status != 101) peer.setRecognitionScript(RecognitionScript::rejectWith(status));
        auto client = makeClient(peer.recognitionURL());
        client->start({}, {});
        const auto error = onlyError(client);
        EXPECT_EQ(error.code, Code::networkUnreachable) << status;
        EXPECT_EQ(error.userMessage, "Couldn't reach the dictation service.");
        EXPECT_TRUE(error.debugDetail.starts_with("WS transport error: ")) << error.debugDetail;
        EXPECT_EQ(error.debugDetail.find(tokens.accessToken({})), std::string::npos);
        EXPECT_TRUE(peer.journal().messages.empty()) << "nothing reaches a server that failed verification";
    }
    std::string closedPort;
    {
        FakeProxyPeer gone;
        closedPort = gone.recognitionURL();
    }
    recorder.clear();
    auto client = makeClient(closedPort);
    client->start({}, {});
    EXPECT_EQ(onlyError(client).debugDetail.find("WS transport error: system 111"), 0u);
}

TEST_F(ProxyWebSocketASRLoopbackTest, ServerEndingTheConnectionEarlyIsAnError) {
    for (const auto& step : {Step::close(1000), Step::close(1011), Step::drop()}) {
        recorder.clear();
        FakeProxyPeer peer;
        peer.setRecognitionScript(RecognitionScript()
                                      .afterStart(Step::text(R"({"type":"partial","text":"he"})"))
                                      .afterBinaryFrames(1, step));
        auto client = makeClient(peer.recognitionURL());
        client->start({}, {});
        client->sendAudio("pcm");
        ASSERT_TRUE(recorder.waitForCount(2));
        client.reset();  // joins the session's threads
        const auto events = recorder.events();
        ASSERT_EQ(events.size(), 2u);
        const auto* error = testing::errorOf(events[1]);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code, Code::networkUnreachable);
        EXPECT_EQ(error->userMessage, "Couldn't reach the dictation service.");
    }
}

TEST_F(ProxyWebSocketASRLoopbackTest, AFailureNamesItsRealCause) {
    const struct {
        const char* name;
        RecognitionScript script;
        std::string cause;
    } cases[] = {
        {"refused upgrade", RecognitionScript::rejectWith(500), "(upgrade answered with HTTP 500)"},
        {"message over the limit",
         RecognitionScript()
             .afterStart(Step::text(std::string((1 << 20) + 1, 'x')))
             .afterStart(Step::text("{}")),
         "the server sent a message over the limit of 1048576 bytes"},
        {"text that is not UTF-8",
         RecognitionScript().afterStart(Step::text("bad \xFF text")).afterStart(Step::text("{}")),
         "the server broke the WebSocket protocol"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.clear();
        FakeProxyPeer peer;
        peer.setRecognitionScript(c.script);
        auto client = makeClient(peer.recognitionURL());
        client->start({}, {});
        const auto error = onlyError(client);
        EXPECT_EQ(error.code, Code::networkUnreachable);
        EXPECT_NE(error.debugDetail.find(c.cause), std::string::npos) << error.debugDetail;
    }
}

// A message over the limit makes the receive begin the close (1009). Sends that come after it,
// while the audio still flows, fail as part of that close: the receive tells its cause, and the
// sends say so rather than report a fault of their own. The receive returns before its close has
// begun on the connection's thread, but each send is handed to that thread after it: the order
// is fixed, not a race.
TEST_F(ProxyWebSocketASRLoopbackTest, SendsAfterTheReceiveBeganTheCloseArePartOfThatClose) {
    for (const auto security : {Security::tls, Security::plain}) {
        SCOPED_TRACE(security == Security::tls ? "over TLS" : "in the clear");
        FakeProxyPeer peer(security);
        peer.setRecognitionScript(
            RecognitionScript().afterStart(Step::text(std::string((1 << 20) + 1, 'x'))));
        auto opened = connectorTrustingTheTestAuthority()->connect(peer.recognitionURL() + "?token=t", {});
        ASSERT_TRUE(std::holds_alternative<std::shared_ptr<WebSocketConnection>>(opened));
        const auto connection = std::get<std::shared_ptr<WebSocketConnection>>(opened);
        ASSERT_FALSE(connection->sendText(R"({"type":"start"})"));

        const auto received = connection->receive();
        ASSERT_TRUE(std::holds_alternative<WebSocketFailure>(received));
        EXPECT_EQ(std::get<WebSocketFailure>(received).description,
                  "the server sent a message over the limit of 1048576 bytes");
        for (int i = 0; i < 3; ++i) {
            const auto sent =
                i == 2 ? connection->sendText(R"({"type":"end"})") : connection->sendBinary("pcm");
            ASSERT_TRUE(sent.has_value()) << i;
            EXPECT_TRUE(sent->reportedByReceive) << i << ": " << sent->description;
            EXPECT_FALSE(sent->cancelled) << i;
        }
        ASSERT_TRUE(peer.server().waitFor([](const testing::Journal& j) { return !j.closes.empty(); }));
        EXPECT_EQ(peer.journal().closes.at(0).code, 1009);
        EXPECT_EQ(peer.journal().messagesOn(1).size(), 1u) << "nothing is sent after the close began";
    }
}

TEST_F(ProxyWebSocketASRLoopbackTest, SilentServerAfterEndTimesOut) {
    FakeProxyPeer peer;
    peer.setRecognitionScript(RecognitionScript().afterEnd(Step::stall()));
    auto client = makeClient(peer.recognitionURL(), 300ms);
    client->start({}, {});
    client->finishAudio();
    const auto error = onlyError(client);
    EXPECT_EQ(error.code, Code::asrTimeout);
    EXPECT_EQ(error.debugDetail, "ASR client watchdog: nothing received within 300 ms after end");
    EXPECT_TRUE(peer.server().waitFor([](const testing::Journal& j) { return j.clientEnded(1); }));
}

TEST_F(ProxyWebSocketASRLoopbackTest, CancelMidSessionClosesWith1000AndDeliversNothingMore) {
    FakeProxyPeer peer;
    peer.setRecognitionScript(RecognitionScript()
                                  .afterBinaryFrames(1, Step::text(R"({"type":"partial","text":"he"})"))
                                  .afterBinaryFrames(2, Step::pause(100ms))
                                  .afterBinaryFrames(2, Step::text(R"({"type":"final","text":"hello"})"))
                                  .afterBinaryFrames(2, Step::text(R"({"type":"done"})")));
    auto client = makeClient(peer.recognitionURL());
    client->start({}, {});
    client->sendAudio("one");
    ASSERT_TRUE(recorder.waitForCount(1));
    client->sendAudio("two");
    ASSERT_TRUE(peer.server().waitFor([](const testing::Journal& j) { return j.messages.size() >= 3; }));
    client->cancel();
    const auto countAtCancel = recorder.events().size();
    ASSERT_TRUE(peer.server().waitFor([](const testing::Journal& j) { return !j.closes.empty(); }));
    client.reset();  // joins the session's threads: anything they would deliver has been delivered
    EXPECT_EQ(recorder.events().size(), countAtCancel);
    EXPECT_EQ(countAtCancel, 1u);
    EXPECT_EQ(peer.journal().closes.at(0).code, 1000);
}

TEST_F(ProxyWebSocketASRLoopbackTest, EveryEarlierSessionIsClosedWith1000) {
    constexpr std::size_t sessions = 8;
    FakeProxyPeer peer;
    peer.setRecognitionScript(RecognitionScript().afterStart(Step::text(R"({"type":"done"})")));
    auto client = makeClient(peer.recognitionURL());
    std::vector<std::uint64_t> serials;
    for (std::size_t i = 1; i <= sessions; ++i) {
        // The next start comes as soon as the last one is done, as a quick user's would.
        serials.push_back(client->start({}, {}));
        ASSERT_TRUE(recorder.waitForCount(i));
    }
    client->cancel();
    client.reset();
    const auto events = recorder.events();
    for (std::size_t i = 0; i < sessions; ++i) EXPECT_EQ(events.at(i).session, serials[i]);
    // The peer writes a close down after answering it, so the last one may still be on its way.
    peer.server().waitFor([&](const testing::Journal& j) { return j.closes.size() >= sessions; });
    const auto journal = peer.journal();
    for (std::size_t connection = 1; connection <= sessions; ++connection) {
        const auto close = std::find_if(journal.closes.begin(), journal.closes.end(),
                                        [&](const auto& c) { return c.connection == connection; });
        ASSERT_NE(close, journal.closes.end())
            << "connection " << connection << " ended without a close frame";
        EXPECT_EQ(close->code, 1000) << connection;
    }
}

TEST_F(ProxyWebSocketASRLoopbackTest, TeardownEndsWhenTheServersCloseLandsInsideAFrameItIsStillSending) {
    testing::LoopbackServer server([](testing::Exchange& exchange) {
        auto* peer = exchange.acceptWebSocket({});
        if (peer == nullptr || !peer->read() || !peer->read()) return;  // start and end
        // A final text frame of 100 bytes, of which only the first few come for now.
        peer->writeRaw(std::string("\x81\x64", 2) + R"({"type":"final","te)");
        // The client's watchdog gives up and closes; the answer lands inside the frame.
        if (!peer->readRaw()) return;
        peer->writeRaw(std::string("\x88\x02\x03\xE8", 4));
        peer->abort();
    });
    auto client = makeClient(server.webSocketUrl("/v1/asr/stream"), 200ms);
    client->start({}, {});
    client->finishAudio();
    EXPECT_EQ(firstError().code, Code::asrTimeout);
    // The owner cancels after an error, and the next start or the end of the program joins the
    // session's threads: that must not wait longer than the close timeout (1 s here).
    auto teardown = std::async(std::launch::async, [&] { client.reset(); });
    expectToEndWithin(teardown, 3000ms, "the recognition client's teardown");
    EXPECT_EQ(recorder.events().size(), 1u);
}

TEST_F(ProxyWebSocketASRLoopbackTest, ProtocolFaultsOfTheServerAreNamedAndAnsweredAsTheProtocolSays) {
    const struct {
        const char* name;
        RecognitionScript script;
        std::size_t audioChunks;
        std::string cause;                             // in the error's detail
        std::optional<std::uint16_t> clientCloseCode;  // what the server then hears
    } cases[] = {
        {"close with a reason", RecognitionScript().afterStart(Step::close(1011, "overloaded, try later")), 0,
         "the server closed the WebSocket with code 1011: \"overloaded, try later\"", std::nullopt},
        {"close whose reason echoes the token on two lines",
         RecognitionScript().afterStart(Step::close(1008, "bad token eyJ.a+b/c==\r\nbye")), 0,
         "code 1008: \"bad token [redacted]\\x0D\\x0Abye\"", std::nullopt},
        {"close without a reason", RecognitionScript().afterStart(Step::close(1001)), 0,
         "the server closed the WebSocket with code 1001", std::nullopt},
        {"message over the limit",
         RecognitionScript().afterStart(Step::text(std::string((1 << 20) + 1, 'x'))), 0,
         "the server sent a message over the limit of 1048576 bytes", 1009},
        {"extension never offered",
         RecognitionScript().withUpgradeHeaders({{"Sec-WebSocket-Extensions", "permessage-deflate"}}), 0,
         "the server accepted the upgrade with an extension that was not offered: \"permessage-deflate\"",
         std::nullopt},
        {"masked frame while audio goes out",
         RecognitionScript().afterBinaryFrames(1, Step::raw(maskedTextFrame(R"({"type":"done"})"))), 200,
         "the server broke the WebSocket protocol", 1002},
    };
    const std::string chunk(3200, '\x01');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.clear();
        FakeProxyPeer peer;
        peer.setRecognitionScript(c.script);
        auto client = makeClient(peer.recognitionURL());
        client->start({}, {});
        for (std::size_t i = 0; i < c.audioChunks; ++i) client->sendAudio(chunk);
        const auto error = firstError();
        EXPECT_EQ(error.code, Code::networkUnreachable);
        EXPECT_EQ(error.userMessage, "Couldn't reach the dictation service.");
        EXPECT_TRUE(error.debugDetail.starts_with("WS transport error: ")) << error.debugDetail;
        EXPECT_NE(error.debugDetail.find(c.cause), std::string::npos) << error.debugDetail;
        if (c.clientCloseCode) {
            if (!peer.server().waitFor([](const testing::Journal& j) { return !j.closes.empty(); })) {
                ADD_FAILURE() << "the client sent no close frame";
                continue;
            }
            EXPECT_EQ(peer.journal().closes.at(0).code, *c.clientCloseCode);
        }
        client.reset();  // joins the session's threads
        EXPECT_EQ(recorder.events().size(), 1u);
    }
}

TEST_F(ProxyWebSocketASRLoopbackTest, ATokenInTheServersCloseReasonNeverReachesTheDetail) {
    const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ4In0.SECRETsignature";
    std::string encodedJwt = jwt;
    for (std::size_t at = encodedJwt.find('.'); at != std::string::npos; at = encodedJwt.find('.', at))
        encodedJwt.replace(at, 1, "%2E");
    std::string opaque = "SECRET";
    while (opaque.size() < 198) opaque += static_cast<char>('a' + opaque.size() % 26);
    const struct {
        const char* name;
        std::string token;
        std::string reason;  // what the server's close frame says
        std::string shown;   // how the detail shows it
    } cases[] = {
        {"as it is", "tok-SECRET-1", "bad token tok-SECRET-1", R"("bad token [redacted]")"},
        {"holding a quote", R"(tok"SECRET)", R"(bad token tok"SECRET!)", R"("bad token [redacted]!")"},
        {"holding a backslash", R"(tok\SECRET)", R"(bad token tok\SECRET!)", R"("bad token [redacted]!")"},
        {"escaped by the server", R"(tok"SECRET\/)", R"({"token":"tok\"SECRET\\\/"})",
         R"("{\"token\":\"[redacted]\"}")"},
        {"percent-encoded", "tok\"SECRET/+", "refused /v1/asr/stream?t=tok%22SECRET%2F%2B now",
         R"("refused /v1/asr/stream?t=[redacted] now")"},
        {"percent-encoded in lower case", "tok\"SECRET/+", "refused t=tok%22SECRET%2f%2b",
         R"("refused t=[redacted]")"},
        {"a web token as it is", jwt, "bad token " + jwt, R"("bad token [redacted]")"},
        {"a web token in quotes", jwt, "bad token \"" + jwt + "\"", R"("bad token \"[redacted]\"")"},
        {"a web token percent-encoded", jwt, "bad token " + encodedJwt, R"("bad token [redacted]")"},
        {"cut where a close reason ends", opaque, ("bad token " + opaque).substr(0, 123),
         R"("bad token [redacted]")"},
        {"holding a percent sign, percent-encoded", "tok%41SECRET", "bad token tok%2541SECRET",
         R"("bad token [redacted]")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.clear();
        tokens.setToken(c.token);
        FakeProxyPeer peer;
        peer.setRecognitionScript(RecognitionScript().afterStart(Step::close(1008, c.reason)));
        auto client = makeClient(peer.recognitionURL());
        client->start({}, {});
        const auto error = onlyError(client);
        EXPECT_EQ(error.code, Code::networkUnreachable);
        EXPECT_TRUE(error.debugDetail.ends_with("the server closed the WebSocket with code 1008: " + c.shown))
            << error.debugDetail;
        EXPECT_EQ(error.debugDetail.find("SECRET"), std::string::npos) << error.debugDetail;
    }
}

TEST_F(ProxyWebSocketASRLoopbackTest, CloseFramesTheClientRefusesAreNamedAndAnsweredWith1002) {
    const struct {
        const char* name;
        std::string payload;
        std::string named;  // after "the server sent a close frame the protocol does not allow: "
    } cases[] = {
        {"code 1005, which only says none was sent", closePayload(1005), "close code 1005"},
        {"code 1015, which only says TLS failed", closePayload(1015), "close code 1015"},
        {"code 999, below the range", closePayload(999, "bye"), "close code 999"},
        {"a one-byte payload", std::string(1, '\x03'), "a payload of 1 byte, too short for a close code"},
        {"a reason that is not UTF-8", closePayload(1000, "caf\xC3("),
         "close code 1000 with a reason that is not UTF-8 (5 bytes)"},
        {"a reason over 123 bytes", closePayload(1000, std::string(124, 'r')),
         "a payload of 126 bytes, over the limit of 125 (close code 1000)"},
    };
    for (const auto security : {Security::tls, Security::plain}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (security == Security::tls ? " over TLS" : " in the clear"));
            recorder.clear();
            FakeProxyPeer peer(security);
            peer.setRecognitionScript(RecognitionScript().afterStart(Step::raw(closeFrame(c.payload))));
            auto client = makeClient(peer.recognitionURL());
            client->start({}, {});
            const auto error = onlyError(client);
            EXPECT_EQ(error.code, Code::networkUnreachable);
            EXPECT_NE(error.debugDetail.find("the server sent a close frame the protocol does not allow: " +
                                             c.named),
                      std::string::npos)
                << error.debugDetail;
            if (!peer.server().waitFor([](const testing::Journal& j) { return !j.closes.empty(); })) {
                ADD_FAILURE() << "the client sent no close frame";
                continue;
            }
            EXPECT_EQ(peer.journal().closes.at(0).code, 1002);
        }
    }
}

}  // namespace
}  // namespace tellwick
