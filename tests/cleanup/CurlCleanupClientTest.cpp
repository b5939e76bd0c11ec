/*
 * Drives CurlCleanupClient against a scripted FakeHttpTransport and a fake token provider, then
 * compares the whole list of CleanupEvents it yields with the expected token, done and error
 * values. Each test gets one client with a fixed URL, the token "tok-123" and a 1500 ms idle
 * timeout. run() installs a script and drains the stream from testing::readStream until it ends.
 * The tests pin down the request sent, event parsing across arbitrary read boundaries, how
 * statuses and error envelopes map to TWXError codes, the size limits, redaction, and
 * cancellation.
 */
#include <gtest/gtest.h>

#include "FakeHttpTransport.h"
#include "cleanup/linux/CurlCleanupClient.h"
#include "foundation/Log.h"
#include "support/CleanupStreamReader.h"
#include "support/FakeAccessTokenProvider.h"
#include "support/TWXErrorPrinter.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;
using testing::FakeAccessTokenProvider;
using testing::FakeHttpTransport;
using Code = TWXError::Code;
using Script = FakeHttpTransport::Script;

CleanupEvent token(std::string text) {
    return CleanupEvent{CleanupEvent::Token{std::move(text)}};
}
CleanupEvent done(std::string text) {
    return CleanupEvent{CleanupEvent::Done{std::move(text)}};
}
CleanupEvent error(TWXError error) {
    return CleanupEvent{CleanupEvent::Error{std::move(error)}};
}

// Two token events and then a done event. The tests expect done("Hello"), so the done text is the
// joined token text, and the version field never reaches an event.
const std::string kHappyBody =
    "event: token\ndata: {\"text\":\"Hel\"}\n\nevent: token\ndata: {\"text\":\"lo\"}\n\nevent: done\ndata: "
    "{\"version\":\"test-1\"}\n\n";

// Makes one piece per byte, so every line, field and JSON value is split across body callbacks and
// the client has to buffer between them.
std::vector<std::string> everyByte(const std::string& body) {
    std::vector<std::string> pieces;
    for (char c : body) pieces.emplace_back(1, c);
    return pieces;
}

class CurlCleanupClientTest : public ::testing::Test {
  protected:
    // The fake copies its script when perform starts, so the script must be set before reading.
    // Recorded requests and provider state carry over between calls within one test.
    std::vector<CleanupEvent> run(Script script) {
        transport->setScript(std::move(script));
        auto events = testing::readStream(client, body);
        std::vector<CleanupEvent> got;
        while (auto event = events.next()) got.push_back(*event);
        return got;
    }

    Log::Capture log;
    FakeAccessTokenProvider tokens{"tok-123"};
    std::shared_ptr<FakeHttpTransport> transport = std::make_shared<FakeHttpTransport>();
    CurlCleanupClient client{"https://proxy.example/v1/cleanup", tokens, transport, 1500ms};
    CleanupRequestBody body{"hello world",
                            CleanupRequestContext{std::nullopt, {"en"}, {"Tellwick"}, "simplified"}};
};

TEST_F(CurlCleanupClientTest, PostsTheBodyWithTheThreeHeadersAndIdleTimeout) {
    EXPECT_EQ(run(Script{200, {kHappyBody}}),
              (std::vector<CleanupEvent>{token("Hel"), token("lo"), done("Hello")}));
    const auto requests = transport->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].url, "https://proxy.example/v1/cleanup");
    EXPECT_EQ(requests[0].headers, (HttpHeaders{{"Content-Type", "application/json"},
                                                {"Accept", "text/event-stream"},
                                                {"Authorization", "Bearer tok-123"}}));
    EXPECT_EQ(
        requests[0].body,
        R"({"dictionary":["Tellwick"],"language":"en","scriptPreference":"simplified","tone":"neutral","transcript":"hello world"})");
    EXPECT_EQ(requests[0].idleTimeout, 1500ms);
    EXPECT_TRUE(log.hasLine("cleanup", "POST https://proxy.example/v1/cleanup"));
}

TEST_F(CurlCleanupClientTest, AnswersEndingInEveryWay) {
    // A connection reset after some body has arrived. One case shows that it drops an unfinished
    // done event instead of flushing it. Another shows that a 500 envelope read before the reset
    // is still parsed.
    const auto reset = TransportError{"curl", 56, "Recv failure: Connection reset by peer"};
    const auto unreachable = [](const std::string& detail) {
        return TWXError(Code::networkUnreachable, "Couldn't reach the cleanup service.", detail);
    };
    // The generic failure for a non-200 status whose body is not a readable error envelope. A 204
    // with no body and a 201 with a valid event stream both get it, so neither is read as events.
    const auto problem = [](int status) {
        return TWXError(Code::cleanupFailed, "The cleanup service had a problem. Please try again.",
                        "cleanup HTTP " + std::to_string(status) + ", unparsed body");
    };
    // Each case checks one ending. A stream with no trailing blank line is flushed when it ends
    // cleanly. CRLF line ends and a UTF-8 character split across reads still decode. A stream cut
    // before done reports the 5 characters it got ("Hel" plus "lo"). 401, quota_exceeded and
    // upstream_timeout become sessionExpired, quotaExceeded and cleanupTimeout, while code x and
    // boom give cleanupFailed. The provider's token and a token= query value are redacted.
    struct Case {
        const char* name;
        Script script;
        std::vector<CleanupEvent> expected;
    } cases[] = {
        {"split at every byte", {200, everyByte(kHappyBody)}, {token("Hel"), token("lo"), done("Hello")}},
        {"no blank lines: done at the flush",
         {200, {"event: token\ndata: {\"text\":\"Hel\"}\nevent: done\ndata: {\"version\":\"v\"}"}},
         {token("Hel"), done("Hel")}},
        {"CRLF and a character split across reads",
         {200,
          {"event: token\r", "\ndata: {\"text\":\"\xE4", "\xB8\xAD\"}\r\n\r\n",
           "event: done\r\ndata: {}\r\n\r\n"}},
         {token("中"), done("中")}},
        {"two tokens without done",
         {200, {kHappyBody.substr(0, kHappyBody.find("event: done"))}},
         {token("Hel"), token("lo"),
          error(TWXError(Code::cleanupFailed, "Cleanup ended unexpectedly. Please try again.",
                         "cleanup: stream closed without done/error (got 5 chars)"))}},
        {"broken transfer is not flushed",
         {200, {"event: token\ndata: {\"text\":\"a\"}\n\nevent: done\ndata: {}"}, reset},
         {token("a"),
          error(unreachable(
              "cleanup transport error: curl 56 \u2014 Recv failure: Connection reset by peer"))}},
        {"refused before any answer",
         {std::nullopt, {}, TransportError{"curl", 7, "Couldn't connect to server"}},
         {error(unreachable("cleanup transport error: curl 7 \u2014 Couldn't connect to server"))}},
        {"401 envelope",
         {401, {R"({"error":{"code":"unauthorized","message":"Token expired."}})"}},
         {error(TWXError(Code::sessionExpired, "Token expired.", "cleanup server: code=unauthorized"))}},
        {"429 envelope in pieces",
         {429, {R"({"error":{"code":"quota_)", R"(exceeded","message":"Monthly quota used up."}})"}},
         {error(TWXError(Code::quotaExceeded, "Monthly quota used up.",
                         "cleanup server: code=quota_exceeded"))}},
        {"echoed credentials are replaced",
         {401,
          {R"({"error":{"code":"unauthorized","message":"Authorization: Bearer tok-123 (tok-123) refused"}})"}},
         {error(TWXError(Code::sessionExpired, "Authorization: Bearer [redacted] ([redacted]) refused",
                         "cleanup server: code=unauthorized"))}},
        {"echoed token in an error event",
         {200, {"event: error\ndata: {\"code\":\"x\",\"message\":\"bad wss://p/s?token=abc&v=1\"}\n\n"}},
         {error(
             TWXError(Code::cleanupFailed, "bad wss://p/s?token=[redacted]&v=1", "cleanup server: code=x"))}},
        {"500 plain text", {500, {"Internal error"}}, {error(problem(500))}},
        {"500 with a failed read keeps what arrived",
         {500, {R"({"error":{"code":"boom","message":"m"}})"}, reset},
         {error(TWXError(Code::cleanupFailed, "m", "cleanup server: code=boom"))}},
        {"204 empty", {204, {}}, {error(problem(204))}},
        {"201 with events", {201, {kHappyBody}}, {error(problem(201))}},
        {"error event",
         {200, {"event: error\ndata: {\"code\":\"upstream_timeout\",\"message\":\"Slow.\"}\n\n"}},
         {error(TWXError(Code::cleanupTimeout, "Slow.", "cleanup server: code=upstream_timeout"))}},
    };
    // Only the event lists are compared, and the case name is attached to any failure.
    for (const auto& c : cases) EXPECT_EQ(run(c.script), c.expected) << c.name;
}

// The envelope is over 9000 bytes. Reading stops at 8193, which cuts it before its closing quote
// and braces, so it cannot be parsed and the generic 502 failure is reported with the byte count
// logged.
TEST_F(CurlCleanupClientTest, ErrorBodyIsReadToAtMost8193Bytes) {
    const std::string envelope = R"({"error":{"code":"boom","message":")" + std::string(9000, 'x') + R"("}})";
    EXPECT_EQ(run(Script{502, {envelope.substr(0, 5000), envelope.substr(5000)}}),
              (std::vector<CleanupEvent>{
                  error(TWXError(Code::cleanupFailed, "The cleanup service had a problem. Please try again.",
                                 "cleanup HTTP 502, unparsed body"))}));
    EXPECT_TRUE(log.hasLine("cleanup", "cleanup HTTP 502 (unparsed body, 8193 bytes)"));
}

TEST_F(CurlCleanupClientTest, ALineWithoutAnEndIsCutOffAtOneMebibyte) {
    // A token, then a data line that never ends: 4 MiB in 64 KiB pieces. The reading stops in the
    // 17th piece, the first to take the line past 1 MiB; what came before it stays delivered.
    const std::string piece(64 * 1024, 'x');
    // The first piece completes one token event and opens a data line with "data: " (6 bytes).
    // After 15 large pieces the line holds 983046 bytes, and the 16th takes it to 1048582, past
    // 1048576, so 17 pieces are taken in all.
    std::vector<std::string> pieces{"event: token\ndata: {\"text\":\"Hel\"}\n\nevent: token\ndata: "};
    for (int i = 0; i < 64; ++i) pieces.push_back(piece);
    EXPECT_EQ(run(Script{200, pieces}),
              (std::vector<CleanupEvent>{
                  token("Hel"), error(TWXError(Code::cleanupFailed,
                                               "Cleanup produced an unreadable response. Please try again.",
                                               "cleanup: SSE line longer than 1048576 bytes"))}));
    // None of the remaining 48 pieces is handed over once the limit is passed.
    EXPECT_EQ(transport->piecesTaken(), 17u);
}

// After done, the second piece is never taken. No token came first, so done carries an empty text.
TEST_F(CurlCleanupClientTest, EventsAfterTheEndAreNotRead) {
    EXPECT_EQ(run(Script{200, {"event: done\ndata: {}\n\n", "event: token\ndata: {\"text\":\"x\"}\n\n"}}),
              (std::vector<CleanupEvent>{done("")}));
    EXPECT_EQ(transport->piecesTaken(), 1u);
}

// A TWXError from the provider is yielded unchanged. Any other exception becomes sessionExpired
// with its message in the detail, and neither run sends a request.
TEST_F(CurlCleanupClientTest, TokenProviderFailurePassesThroughAndSendsNothing) {
    const TWXError signedOut(Code::notAuthenticated, "Sign in first.", "no session");
    tokens.setFailure(std::make_exception_ptr(signedOut));
    EXPECT_EQ(run(Script{}), (std::vector<CleanupEvent>{error(signedOut)}));
    tokens.setFailure(std::make_exception_ptr(std::runtime_error("keyring locked")));
    EXPECT_EQ(run(Script{}), (std::vector<CleanupEvent>{error(
                                 TWXError(Code::sessionExpired, "Your session expired \u2014 sign in again.",
                                          "cleanup: token provider error: keyring locked"))}));
    EXPECT_TRUE(transport->requests().empty());
}

// With hang set, the fake blocks after its piece until its stop token fires. Waiting for the hang
// puts cancel() inside the transfer, and the transfer's return shows that cancel() stops it.
TEST_F(CurlCleanupClientTest, ConsumerGoingAwayStopsTheTransferSilently) {
    transport->setScript(Script{200, {"event: token\ndata: {\"text\":\"Hel\"}\n\n"}, std::nullopt, true});
    auto events = testing::readStream(client, body);
    EXPECT_EQ(events.next(), token("Hel"));
    ASSERT_TRUE(transport->waitUntilHanging());
    events.cancel();
    EXPECT_TRUE(transport->waitUntilReturned()) << "the transfer ends when the consumer leaves";
}

// hold() keeps the token call waiting, so cancel() comes before any token exists. The stream then
// ends with no event, and the later release() leads to no request.
TEST_F(CurlCleanupClientTest, CancelledWhileAwaitingTheTokenEndsWithoutAnEvent) {
    tokens.hold();
    auto events = testing::readStream(client, body);
    ASSERT_TRUE(tokens.waitForHeldCallers(1));
    events.cancel();
    EXPECT_FALSE(events.next());
    tokens.release();
    EXPECT_TRUE(transport->requests().empty());
}

// The 0xFF byte is not valid UTF-8. The encode failure is logged, the request still goes out with
// an empty body, and the scripted answer yields its three events.
TEST_F(CurlCleanupClientTest, BodyThatCannotBeEncodedIsLoggedAndTheRequestSentWithout) {
    body.transcript = "bad \xFF";
    EXPECT_EQ(run(Script{200, {kHappyBody}}).size(), 3u);
    EXPECT_EQ(transport->requests().at(0).body, "");
    EXPECT_TRUE(log.contains("Cleanup body encode failed: "));
}

}  // namespace
}  // namespace tellwick
