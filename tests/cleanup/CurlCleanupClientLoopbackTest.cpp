// The cleanup client on libcurl against the fake proxy over real loopback sockets.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "cleanup/linux/CurlCleanupClient.h"
#include "net/linux/CurlHttpTransport.h"
#include "support/CleanupStreamReader.h"
#include "support/FakeAccessTokenProvider.h"
#include "support/FakeProxyPeer.h"
#include "support/FifoInPlace.h"
#include "support/TWXErrorPrinter.h"
#include "support/TempFolder.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;
using testing::Exchange;
using testing::FakeAccessTokenProvider;
using testing::FakeProxyPeer;
using Code = TWXError::Code;
using json = nlohmann::json;
using Events = std::vector<CleanupEvent>;

CleanupEvent token(std::string text) {
    return CleanupEvent{CleanupEvent::Token{std::move(text)}};
}
CleanupEvent done(std::string text) {
    return CleanupEvent{CleanupEvent::Done{std::move(text)}};
}
CleanupEvent error(TWXError error) {
    return CleanupEvent{CleanupEvent::Error{std::move(error)}};
}

// Two tokens and a done. The client reports the done with the accumulated "Hello", not with the
// version.
const std::string kHappyBody = FakeProxyPeer::event("token", R"({"text":"Hel"})") +
                               FakeProxyPeer::event("token", R"({"text":"lo"})") +
                               FakeProxyPeer::event("done", R"({"version":"test-1"})");

// Builds a handler that answers with the given status and a JSON body of the form
// {"error":{"code","message"}}.
testing::Handler envelope(int status, const std::string& code, const std::string& message) {
    return [=](Exchange& exchange) {
        exchange.respond(status, {{"Content-Type", "application/json"}},
                         json{{"error", {{"code", code}, {"message", message}}}}.dump());
    };
}

// Each test gets a fresh fake proxy, token provider and client, so the journal counts only that
// test's requests.
class CurlCleanupClientLoopbackTest : public ::testing::Test {
  protected:
    Events run(testing::Handler handler) { return runWith(client, std::move(handler)); }
    // Installs the handler, sends the body and drains the stream until next returns nothing, so
    // the result includes the final error or done.
    Events runWith(CurlCleanupClient& reader, testing::Handler handler) {
        peer.setCleanupHandler(std::move(handler));
        auto stream = testing::readStream(reader, body);
        Events got;
        while (auto event = stream.next()) got.push_back(*event);
        return got;
    }

    FakeProxyPeer peer;
    FakeAccessTokenProvider tokens{"tok-123"};
    // The transport trusts only the fake proxy's own certificate authority.
    std::shared_ptr<HttpTransport> transport =
        std::make_shared<CurlHttpTransport>(TlsTrust::onlyAuthorityIn(FakeProxyPeer::caFile()));
    // The default idle timeout: on a busy machine a 2 MiB upload can pause for longer than a short one.
    CurlCleanupClient client{peer.cleanupURL(), tokens, transport};
    CleanupRequestBody body{"hello world",
                            CleanupRequestContext{std::nullopt, {}, {"Tellwick"}, "simplified"}};
};

TEST_F(CurlCleanupClientLoopbackTest, StreamsTheAnswerOfAWellFormedRequest) {
    // 2 << 20 is 2 MiB. The request must still go out without an Expect header and come back
    // intact. Its JSON starts with the sorted keys and carries the fixture's dictionary term.
    body.transcript = std::string(2 << 20, 'a');  // large enough for curl to ask for 100-continue
    EXPECT_EQ(run(FakeProxyPeer::cleanupEvents(kHappyBody)),
              (Events{token("Hel"), token("lo"), done("Hello")}));
    const auto requests = peer.journal().requests;
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1/cleanup");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Accept"), "text/event-stream");
    EXPECT_EQ(request.header("Authorization"), "Bearer tok-123");
    EXPECT_FALSE(request.header("Expect"));
    const auto sent = CleanupRequestBody::decode(request.body);
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, body);
    EXPECT_TRUE(
        request.body.starts_with(R"({"dictionary":["Tellwick"],"language":"en","scriptPreference":)"));
}

// The authority is read when the transport is made. A FIFO put in its file's place later is never
// opened: a request that opened it would wait for a writer for good, out of reach of any stop.
TEST_F(CurlCleanupClientLoopbackTest, ARequestNeverOpensTheAuthorityFileAgain) {
    // The transport is built from a copy of the authority kept in a temporary folder. That lets
    // the file be swapped for a FIFO afterwards without touching the shared one.
    testing::TempFolder folder;
    const auto caFile = folder / "ca.pem";
    std::filesystem::copy_file(FakeProxyPeer::caFile(), caFile);
    CurlCleanupClient reader{peer.cleanupURL(), tokens,
                             std::make_shared<CurlHttpTransport>(TlsTrust::onlyAuthorityIn(caFile.string()))};
    // From here on, opening the path would block. The run below can finish only if the transport
    // has kept what it read at construction.
    const testing::FifoInPlace fifo(caFile);

    EXPECT_EQ(runWith(reader, FakeProxyPeer::cleanupEvents(kHappyBody)),
              (Events{token("Hel"), token("lo"), done("Hello")}));
}

// The body is sent in one-byte pieces. The done payload here is "{}", yet the done still carries
// the accumulated "中文".
TEST_F(CurlCleanupClientLoopbackTest, AStreamSplitAtEveryByteLosesNothing) {
    const std::string crlfBody =
        "event: token\r\ndata: {\"text\":\"中文\"}\r\n\r\nevent: done\r\ndata: {}\r\n\r\n";
    EXPECT_EQ(run(FakeProxyPeer::cleanupEvents(crlfBody, 1, 1ms)), (Events{token("中文"), done("中文")}));
    EXPECT_EQ(run(FakeProxyPeer::cleanupEvents(kHappyBody, 1, 1ms)),
              (Events{token("Hel"), token("lo"), done("Hello")}));
    // A byte-order mark may open the stream; split at every byte, it still costs no event.
    EXPECT_EQ(run(FakeProxyPeer::cleanupEvents("\xEF\xBB\xBF" + kHappyBody, 1, 1ms)),
              (Events{token("Hel"), token("lo"), done("Hello")}));
}

TEST_F(CurlCleanupClientLoopbackTest, AnswersThatEndBadly) {
    // The count is in characters of the accumulated text: "Hel" plus "lo" gives 5.
    const auto ended = [](int chars) {
        return error(
            TWXError(Code::cleanupFailed, "Cleanup ended unexpectedly. Please try again.",
                     "cleanup: stream closed without done/error (got " + std::to_string(chars) + " chars)"));
    };
    // Cuts the happy body just before its done event, so the stream closes after two tokens.
    const auto twoTokens = kHappyBody.substr(0, kHappyBody.find("event: done"));
    struct Case {
        const char* name;
        testing::Handler handler;
        Events expected;
    } cases[] = {
        {"two tokens without done",
         FakeProxyPeer::cleanupEvents(twoTokens),
         {token("Hel"), token("lo"), ended(5)}},
        {"a line that never ends",
         FakeProxyPeer::cleanupEvents(FakeProxyPeer::event("token", R"({"text":"Hel"})") +
                                      "data: " + std::string(std::size_t{3} << 20, 'x')),
         {token("Hel"),
          error(TWXError(Code::cleanupFailed, "Cleanup produced an unreadable response. Please try again.",
                         "cleanup: SSE line longer than 1048576 bytes"))}},
        {"401",
         envelope(401, "unauthorized", "Token expired."),
         {error(TWXError(Code::sessionExpired, "Token expired.", "cleanup server: code=unauthorized"))}},
        {"429",
         envelope(429, "quota_exceeded", "Monthly quota used up."),
         {error(TWXError(Code::quotaExceeded, "Monthly quota used up.",
                         "cleanup server: code=quota_exceeded"))}},
        {"500 with an envelope",
         envelope(500, "concurrency_limit", "Busy."),
         {error(TWXError(Code::cleanupFailed, "Busy.", "cleanup server: code=concurrency_limit"))}},
        {"500 without an envelope",
         [](Exchange& exchange) {
             exchange.respond(500, {{"Content-Type", "text/plain"}}, "Internal error");
         },
         {error(TWXError(Code::cleanupFailed, "The cleanup service had a problem. Please try again.",
                         "cleanup HTTP 500, unparsed body"))}},
    };
    // The 3 MiB data line without a break passes the 1048576-byte line limit after the first token
    // has been delivered. 401 and 429 map through the envelope's code, and its message is shown as
    // sent. A 500 without an envelope gets a generic message, with the status in the debug detail.
    for (const auto& c : cases) EXPECT_EQ(run(c.handler), c.expected) << c.name;
}

TEST_F(CurlCleanupClientLoopbackTest, TransportFailuresAreNetworkErrors) {
    struct Case {
        const char* name;
        testing::Handler handler;
        // The curl result code expected at the start of the debug detail. 0 means the code is not
        // checked.
        long curlCode;
    } cases[] = {
        {"stall after the head",
         [](Exchange& exchange) {
             // Sends a head and one token and then goes silent. With the 400 ms idle timeout
             // below, curl gives up with code 28, its timeout code.
             exchange.writeHead(200, {{"Content-Type", "text/event-stream"}, {"Connection", "close"}});
             exchange.write(FakeProxyPeer::event("token", R"({"text":"a"})"));
             exchange.stall();
         },
         28},
        {"reset mid-stream",
         [](Exchange& exchange) {
             exchange.writeHead(200,
                                {{"Content-Type", "text/event-stream"}, {"Transfer-Encoding", "chunked"}});
             const std::string piece = FakeProxyPeer::event("token", R"({"text":"a"})");
             std::ostringstream chunk;
             // Frames one chunk by hand as the hex size, CRLF, the data and CRLF, so the token
             // arrives whole before the connection is aborted.
             chunk << std::hex << piece.size() << "\r\n" << piece << "\r\n";
             exchange.write(chunk.str());
             exchange.pause(50ms);
             exchange.abort();
         },
         0},
    };
    // The fourth argument shortens the idle timeout to 400 ms, so the stall case fails quickly.
    CurlCleanupClient impatient(peer.cleanupURL(), tokens, transport, 400ms);
    for (const auto& c : cases) {
        const auto events = runWith(impatient, c.handler);
        ASSERT_EQ(events.size(), 2u) << c.name;
        EXPECT_EQ(events[0], token("a")) << c.name;
        // In both cases the token is kept and the failure comes as a second event with
        // networkUnreachable.
        const auto& failure = std::get<CleanupEvent::Error>(events[1].value).error;
        EXPECT_EQ(failure.code, Code::networkUnreachable) << c.name;
        EXPECT_EQ(failure.userMessage, "Couldn't reach the cleanup service.");
        if (c.curlCode != 0) {
            EXPECT_TRUE(failure.debugDetail.starts_with("cleanup transport error: curl " +
                                                        std::to_string(c.curlCode)))
                << failure.debugDetail;
        }
    }
}

TEST_F(CurlCleanupClientLoopbackTest, RefusedConnectionIsTheOnlyEvent) {
    // The peer is destroyed at the end of this block, so its URL points at a port nobody listens
    // on.
    std::string closedURL;
    {
        FakeProxyPeer gone;
        closedURL = gone.cleanupURL();
    }
    CurlCleanupClient refused(closedURL, tokens, transport, 400ms);
    auto stream = testing::readStream(refused, body);
    const auto first = stream.next();
    ASSERT_TRUE(first);
    // curl code 7 is a failed connection. It must be the only event, and the stream must end right
    // after it.
    EXPECT_EQ(std::get<CleanupEvent::Error>(first->value)
                  .error.debugDetail.find("cleanup transport error: curl 7 "),
              0u);
    EXPECT_FALSE(stream.next());
}

TEST_F(CurlCleanupClientLoopbackTest, ConsumerStoppingClosesTheSocketPromptlyAndReportsNothing) {
    peer.setCleanupHandler([](Exchange& exchange) {
        exchange.writeHead(200, {{"Content-Type", "text/event-stream"}, {"Connection", "close"}});
        exchange.write(FakeProxyPeer::event("token", R"({"text":"Hel"})"));
        exchange.stall();
    });
    // The idle timeout is 30 s, far longer than the 2 s wait below.
    CurlCleanupClient patient(peer.cleanupURL(), tokens, transport, 30000ms);
    {
        auto stream = testing::readStream(patient, body);
        // Leaving this scope destroys the stream while the server is still stalling.
        EXPECT_EQ(stream.next(), token("Hel"));
    }  // the consumer goes away
    // Waits until the journal shows the client ending the one connection.
    EXPECT_TRUE(peer.server().waitFor([](const testing::Journal& j) { return j.clientEnded(1); }, 2000ms))
        << "the idle timeout is 30 s, so only the cancellation can have closed it";
}

TEST_F(CurlCleanupClientLoopbackTest, TokenProviderFailurePassesThroughWithoutAConnection) {
    const TWXError signedOut(Code::notAuthenticated, "Sign in to dictate", "no session");
    // The provider throws the TWXError itself. The stream yields that same error as its only
    // event, and the proxy never sees a connection.
    tokens.setFailure(std::make_exception_ptr(signedOut));
    EXPECT_EQ(run(FakeProxyPeer::cleanupEvents(kHappyBody)), (Events{error(signedOut)}));
    EXPECT_EQ(peer.journal().connections, 0u);
}

}  // namespace
}  // namespace tellwick
