/*
 * Exercises CurlHttpTransport against a LoopbackServer that scripts each exchange and journals
 * what arrived. fetch gives back either a whole HttpResponse or a TransportError. perform streams
 * instead: it passes the head and then each body piece to a pair of handlers, honours a stop
 * token, and returns an error only when the transfer failed. The tests cover the request as sent,
 * non-success answers, redirects that are not followed, idle timeouts, stopping from either side
 * and exceptions from handlers. They also cover refused connections, TLS trust with the test
 * authority against the system store, header injection and concurrent use of one transport.
 */
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include "net/HeaderLookup.h"
#include "net/linux/CurlHttpTransport.h"
#include "support/LoopbackServer.h"
#include "support/ScopedEnv.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;
using testing::Exchange;
using testing::Journal;
using testing::LoopbackServer;
using testing::ScopedEnv;
using testing::Security;

// Upper bound for anything that should take milliseconds; generous so a loaded machine never flakes.
constexpr auto promptly = 2s;

// Trusts only the loopback server's own authority, so its TLS certificate verifies; a
// default-constructed transport relies on the system's authorities instead.
CurlHttpTransport trustingTestAuthority() {
    return CurlHttpTransport{TlsTrust::onlyAuthorityIn(LoopbackServer::caFile())};
}

// The body is 7 bytes, the Content-Length the first test expects; any query in the path must reach
// the server unchanged.
HttpRequest post(const LoopbackServer& server, std::string path = "/v1/thing") {
    HttpRequest request;
    request.url = server.url(path);
    request.headers = {{"Content-Type", "application/json"}};
    request.body = R"({"a":1})";
    return request;
}

TEST(CurlHttpTransport, SendsTheRequestAsGivenAndReturnsTheAnswer) {
    LoopbackServer server{[](Exchange& exchange) {
        exchange.respond(200, {{"X-Answer", "yes"}, {"Content-Type", "text/plain"}}, "hello there");
    }};
    auto request = post(server, "/v1/thing?x=1");
    request.headers.emplace_back("Authorization", "Bearer abc");
    // The server must receive this header with an empty value rather than lose it.
    request.headers.emplace_back("X-Empty", "");

    const auto outcome = trustingTestAuthority().fetch(request, {});

    ASSERT_TRUE(std::holds_alternative<HttpResponse>(outcome));
    const auto& response = std::get<HttpResponse>(outcome);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "hello there");
    EXPECT_EQ(headerValue(response.headers, "X-Answer"), "yes");
    const Journal journal = server.journal();
    ASSERT_EQ(journal.requests.size(), 1u);
    const auto& received = journal.requests.front();
    EXPECT_EQ(received.method, "POST");
    EXPECT_EQ(received.target, "/v1/thing?x=1");
    EXPECT_EQ(received.body, R"({"a":1})");
    EXPECT_EQ(received.header("Content-Type"), "application/json");
    EXPECT_EQ(received.header("Authorization"), "Bearer abc");
    EXPECT_EQ(received.header("X-Empty"), "");
    // No Expect header may go out, so the body is not held back waiting for a 100 Continue.
    EXPECT_EQ(received.header("Expect"), std::nullopt);
    EXPECT_EQ(received.header("Content-Length"), "7");
}

TEST(CurlHttpTransport, AddsNoContentTypeOfItsOwn) {
    LoopbackServer server{[](Exchange& exchange) { exchange.respond(204, {}, {}); }};
    auto request = post(server);
    // With no headers at all, the server must also see no Content-Type, so the transport may not
    // choose one for the POST body.
    request.headers.clear();

    const auto outcome = trustingTestAuthority().fetch(request, {});

    ASSERT_TRUE(std::holds_alternative<HttpResponse>(outcome));
    EXPECT_EQ(std::get<HttpResponse>(outcome).status, 204);
    EXPECT_EQ(server.journal().requests.at(0).header("Content-Type"), std::nullopt);
}

TEST(CurlHttpTransport, AnswersThatAreNotSuccessOrFollowRedirectsStillArriveWhole) {
    struct Case {
        int status;
        testing::Headers headers;
        std::string body;
    };
    const std::vector<Case> cases = {
        {503, {{"Content-Type", "application/json"}}, R"({"error":"busy"})"},
        {401, {}, "nope"},
        {302, {{"Location", "/elsewhere"}}, "moved"},
    };
    // Each case gets a fresh server, so its journal holds only that case's requests; a followed
    // 302 would show as a second request.
    for (const auto& each : cases) {
        SCOPED_TRACE(each.status);
        LoopbackServer server{
            [&](Exchange& exchange) { exchange.respond(each.status, each.headers, each.body); }};

        const auto outcome = trustingTestAuthority().fetch(post(server), {});

        ASSERT_TRUE(std::holds_alternative<HttpResponse>(outcome));
        const auto& response = std::get<HttpResponse>(outcome);
        EXPECT_EQ(response.status, each.status);
        EXPECT_EQ(response.body, each.body);
        EXPECT_EQ(server.journal().requests.size(), 1u) << "a redirect must not be followed";
    }
}

TEST(CurlHttpTransport, ABodyWrittenByteByByteArrivesWholeAndInOrder) {
    std::string body;
    // 120 letters cycling through a to z, then a non-ASCII line and a blank line; the server sends
    // it one byte every 2 ms.
    for (int i = 0; i < 120; ++i) body += static_cast<char>('a' + i % 26);
    body += "data: ünïcödé\r\n\r\n";
    LoopbackServer server{[&](Exchange& exchange) {
        exchange.writeHead(200, {{"Content-Type", "text/event-stream"}});
        exchange.writeSplit(body, 1, 2ms);
    }};
    std::string received;
    int pieces = 0;
    int heads = 0;

    // The first handler gets the head once, before any body; the second gets each piece as it
    // comes, and returning true keeps the transfer going.
    const auto error = trustingTestAuthority().perform(post(server),
                                                       {[&](const HttpResponseHead& head) {
                                                            ++heads;
                                                            EXPECT_EQ(head.status, 200);
                                                            EXPECT_EQ(pieces, 0) << "the head comes first";
                                                        },
                                                        [&](std::string_view piece) {
                                                            ++pieces;
                                                            received.append(piece);
                                                            return true;
                                                        }},
                                                       {});

    EXPECT_FALSE(error.has_value()) << error->description;
    EXPECT_EQ(heads, 1);
    EXPECT_EQ(received, body);
    EXPECT_GT(pieces, 1) << "pieces must be delivered as they arrive, not at the end";
}

TEST(CurlHttpTransport, WorksOverPlainHttp) {
    LoopbackServer server{[](Exchange& exchange) { exchange.respond(200, {}, "plain"); }, Security::plain};

    // A default transport serves plain http too; no trust store is involved.
    const auto outcome = CurlHttpTransport{}.fetch(post(server), {});

    ASSERT_TRUE(std::holds_alternative<HttpResponse>(outcome));
    EXPECT_EQ(std::get<HttpResponse>(outcome).body, "plain");
}

TEST(CurlHttpTransport, ASilentServerTimesOutAfterTheIdleTimeout) {
    // The idle clock also runs while connecting: it is long enough for a loaded machine to finish
    // the TLS handshake and for each trickled byte to come well within it, so the timeout always
    // strikes at the scripted silence.
    static constexpr auto idleTimeout = 1000ms;
    static constexpr auto trickleGap = 120ms;  // ten of them outlast the timeout
    struct Case {
        const char* name;
        std::function<void(Exchange&)> script;
    };
    // Silence before any head, silence after 10 of 100 declared bytes, and ten bytes 120 ms apart
    // (1200 ms in all) before silence. The last passes only if each byte restarts the idle clock.
    const std::vector<Case> cases = {
        {"before the head", [](Exchange& exchange) { exchange.stall(); }},
        {"mid-body",
         [](Exchange& exchange) {
             exchange.writeHead(200, {{"Content-Length", "100"}});
             exchange.write("some of it");
             exchange.stall();
         }},
        {"after trickling for longer than the timeout",
         [](Exchange& exchange) {
             exchange.writeHead(200, {{"Content-Length", "100"}});
             exchange.writeSplit("0123456789", 1, trickleGap);
             exchange.stall();
         }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        LoopbackServer server{each.script};
        auto request = post(server);
        request.idleTimeout = idleTimeout;
        std::string received;

        const auto started = std::chrono::steady_clock::now();
        const auto error = trustingTestAuthority().perform(request,
                                                           {{},
                                                            [&](std::string_view piece) {
                                                                received.append(piece);
                                                                return true;
                                                            }},
                                                           {});
        const auto elapsed = std::chrono::steady_clock::now() - started;

        ASSERT_TRUE(error.has_value());
        EXPECT_TRUE(error->timedOut);
        EXPECT_FALSE(error->cancelled);
        EXPECT_EQ(error->code, CURLE_OPERATION_TIMEDOUT);
        // With a 1000 ms timeout the failure must come between 1 s and 3 s after the call.
        EXPECT_GE(elapsed, idleTimeout);
        EXPECT_LT(elapsed, idleTimeout + promptly);
        EXPECT_TRUE(server.waitFor([](const Journal& journal) { return journal.clientEnded(1); }))
            << "the timed-out connection must be closed";
        // Only the trickling case checks the body: all ten bytes arrive before its silence.
        if (std::string_view{each.name}.starts_with("after")) {
            EXPECT_EQ(received, "0123456789");
        }
    }
}

TEST(CurlHttpTransport, AStopRequestEndsATransferMidBodyPromptly) {
    LoopbackServer server{[](Exchange& exchange) {
        exchange.writeHead(200, {{"Content-Type", "text/event-stream"}});
        exchange.write("data: first\n\n");
        exchange.stall();
    }};
    std::stop_source stop;
    std::promise<void> firstPiece;
    // perform runs on its own thread, so this one can request the stop while that call blocks on
    // the stalled server.
    auto pending = std::async(std::launch::async, [&] {
        return trustingTestAuthority().perform(post(server),
                                               {{},
                                                [&, once = true](std::string_view) mutable {
                                                    // std::exchange returns the flag and clears it, so
                                                    // the promise is set for the first piece only;
                                                    // setting it twice would throw.
                                                    if (std::exchange(once, false)) firstPiece.set_value();
                                                    return true;
                                                }},
                                               stop.get_token());
    });
    // Waiting for the first piece places the stop mid-body, not before the request has gone out.
    ASSERT_EQ(firstPiece.get_future().wait_for(10s), std::future_status::ready);

    stop.request_stop();

    ASSERT_EQ(pending.wait_for(promptly), std::future_status::ready);
    const auto error = pending.get();
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->cancelled);
    EXPECT_FALSE(error->timedOut);
    EXPECT_TRUE(server.waitFor([](const Journal& journal) { return journal.clientEnded(1); }));
}

TEST(CurlHttpTransport, AStopRequestedBeforehandSendsNothing) {
    LoopbackServer server{[](Exchange& exchange) { exchange.respond(200, {}, "late"); }};
    std::stop_source stop;
    // The stop is requested before perform starts; the empty journal below shows that no request
    // reached the server.
    stop.request_stop();

    const auto error = trustingTestAuthority().perform(post(server), {}, stop.get_token());

    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->cancelled);
    EXPECT_TRUE(server.journal().requests.empty());
}

TEST(CurlHttpTransport, AConsumerThatStopsEndsTheTransferAndClosesTheConnection) {
    LoopbackServer server{[](Exchange& exchange) {
        exchange.writeHead(200, {{"Content-Type", "text/event-stream"}});
        exchange.write("data: first\n\n");
        exchange.stall();
    }};
    int pieces = 0;

    // The body handler returns false on its first piece; the transfer ends without an error and
    // the connection is closed.
    const auto error = trustingTestAuthority().perform(post(server),
                                                       {{},
                                                        [&](std::string_view) {
                                                            ++pieces;
                                                            return false;
                                                        }},
                                                       {});

    EXPECT_FALSE(error.has_value());
    EXPECT_EQ(pieces, 1);
    EXPECT_TRUE(server.waitFor([](const Journal& journal) { return journal.clientEnded(1); }));
}

TEST(CurlHttpTransport, AnExceptionFromAHandlerReachesTheCallerAndEndsTheConnection) {
    LoopbackServer server{[](Exchange& exchange) {
        exchange.writeHead(200, {{"Content-Type", "text/event-stream"}});
        exchange.write("data: first\n\n");
        exchange.stall();
    }};
    // One handler set throws from the head, the other from the body. Each perform opens a new
    // connection, so connection 1 and then 2 must be seen ending.
    const std::vector<HttpTransport::Handlers> throwing = {
        {[](const HttpResponseHead&) { throw std::runtime_error("head"); }, {}},
        {{}, [](std::string_view) -> bool { throw std::runtime_error("body"); }},
    };
    std::size_t connection = 0;
    for (const auto& handlers : throwing) {
        ++connection;
        EXPECT_THROW(trustingTestAuthority().perform(post(server), handlers, {}), std::runtime_error);
        EXPECT_TRUE(server.waitFor([&](const Journal& journal) { return journal.clientEnded(connection); }));
    }
}

TEST(CurlHttpTransport, AnAbruptDisconnectMidBodyIsATransportError) {
    LoopbackServer server{[](Exchange& exchange) {
        exchange.writeHead(200, {{"Content-Length", "100"}});
        exchange.write("part");
        // The pause lets the 4 bytes reach the client before the abort, so the failure comes
        // mid-body with 96 of the 100 declared bytes missing.
        exchange.pause(50ms);
        exchange.abort();
    }};

    const auto outcome = trustingTestAuthority().fetch(post(server), {});

    ASSERT_TRUE(std::holds_alternative<TransportError>(outcome));
    const auto& error = std::get<TransportError>(outcome);
    EXPECT_EQ(error.domain, "curl");
    EXPECT_FALSE(error.timedOut);
    EXPECT_FALSE(error.cancelled);
}

// A bound socket that never listens: connecting to it is refused, and the port stays ours.
class ClosedPort {
  public:
    // Port 0 asks the system for any free port on the loopback address; getsockname reports which
    // one, in network byte order.
    ClosedPort() : descriptor_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    // Closing the socket frees the port again.
    ~ClosedPort() { ::close(descriptor_); }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    std::uint16_t port() const { return port_; }

  private:
    int descriptor_;
    std::uint16_t port_ = 0;
};

TEST(CurlHttpTransport, ARefusedConnectionIsAnErrorThatNamesNoSecret) {
    const ClosedPort closed;
    ASSERT_NE(closed.port(), 0);
    HttpRequest request;
    // Secret-looking values sit in the query, a header and the body; neither they nor the path may
    // appear in the error text.
    request.url = "https://127.0.0.1:" + std::to_string(closed.port()) + "/v1/listen?token=sekrit-token-4711";
    request.headers = {{"Authorization", "Bearer sekrit-bearer-0815"}};
    request.body = R"({"code":"sekrit-body-42"})";

    const auto error = trustingTestAuthority().perform(request, {}, {});

    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain, "curl");
    EXPECT_EQ(error->code, CURLE_COULDNT_CONNECT);
    EXPECT_FALSE(error->description.empty());
    for (const char* secret : {"sekrit", "/v1/listen", "token="}) {
        EXPECT_THAT(error->description, ::testing::Not(::testing::HasSubstr(secret)));
    }
}

TEST(CurlHttpTransport, RefusesServersItCannotVerify) {
    // Both kinds of server must fail verification, even for a transport that trusts the test
    // authority.
    for (const Security security : {Security::untrustedTls, Security::wrongHostTls}) {
        SCOPED_TRACE(static_cast<int>(security));
        LoopbackServer server{[](Exchange& exchange) { exchange.respond(200, {}, "must not be read"); },
                              security};

        const auto error = trustingTestAuthority().perform(post(server), {}, {});

        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code, CURLE_PEER_FAILED_VERIFICATION) << error->description;
        // TLS 1.3 lets the server finish its handshake before the client checks the host name.
        EXPECT_TRUE(server.waitFor(
            [](const Journal& journal) { return journal.failedHandshakes == 1 || journal.clientEnded(1); }));
        // Nothing may be sent over a connection that failed verification.
        EXPECT_TRUE(server.journal().requests.empty());
    }
}

TEST(CurlHttpTransport, TheSystemStoreDoesNotTrustTheTestAuthority) {
    LoopbackServer server{[](Exchange& exchange) { exchange.respond(200, {}, "must not be read"); }};

    // The system store must not trust the test authority, so a default transport fails on the same
    // server.
    const auto error = CurlHttpTransport{}.perform(post(server), {}, {});

    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, CURLE_PEER_FAILED_VERIFICATION) << error->description;
}

// The system's authorities are loaded once per transport, at its first request over TLS, and
// shared by every later request and by its copies. (OpenSSL's default locations follow
// SSL_CERT_FILE, which points them at the test authority for a while.)
TEST(CurlHttpTransport, TheSystemsAuthoritiesAreLoadedOnceForEveryRequest) {
    LoopbackServer server{[](Exchange& exchange) { exchange.respond(200, {}, "trusted"); }};
    // Every fetch goes through a copy, so the later fetches also check that copies share the
    // authorities loaded first.
    const auto fetches = [&](const CurlHttpTransport& transport) {
        auto copy = transport;
        const auto outcome = copy.fetch(post(server), {});
        return std::holds_alternative<HttpResponse>(outcome) &&
               std::get<HttpResponse>(outcome).body == "trusted";
    };
    const CurlHttpTransport transport;
    {
        // Only within this block does SSL_CERT_FILE name the test authority; the first TLS request
        // loads it as the system's authorities.
        const ScopedEnv authorities("SSL_CERT_FILE", LoopbackServer::caFile());
        ASSERT_TRUE(fetches(transport));
    }
    // Outside the block this succeeds only if the transport kept what it loaded at its first
    // request.
    EXPECT_TRUE(fetches(transport)) << "the system's authorities were loaded again";
    EXPECT_TRUE(fetches(transport));
    // A new transport loads the real system store, which must refuse the server.
    const auto error = CurlHttpTransport{}.perform(post(server), {}, {});
    ASSERT_TRUE(error.has_value()) << "the system's own authorities trust the test authority";
    EXPECT_EQ(error->code, CURLE_PEER_FAILED_VERIFICATION) << error->description;
}

TEST(CurlHttpTransport, RejectsHeadersThatWouldSplitTheRequest) {
    LoopbackServer server{[](Exchange& exchange) { exchange.respond(200, {}, {}); }};
    // CR LF in a value, CR LF in a name, and an empty name; each must be refused before any byte
    // is sent, as the empty journal afterwards shows.
    for (const auto& header : std::vector<std::pair<std::string, std::string>>{
             {"X-Evil", "a\r\nX-Injected: 1"}, {"X-Evil\r\nX-Injected", "1"}, {"", "empty name"}}) {
        auto request = post(server);
        request.headers.push_back(header);

        const auto error = trustingTestAuthority().perform(request, {}, {});

        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code, CURLE_BAD_FUNCTION_ARGUMENT);
    }
    EXPECT_TRUE(server.journal().requests.empty());
}

TEST(CurlHttpTransport, ServesSeveralThreadsAtOnce) {
    LoopbackServer server{[](Exchange& exchange) {
        // The pause keeps the six calls overlapping; each answer echoes its own target, so a
        // crossed answer shows as a wrong body.
        exchange.pause(50ms);
        exchange.respond(200, {}, exchange.request().target);
    }};
    auto transport = trustingTestAuthority();
    std::vector<std::future<std::variant<HttpResponse, TransportError>>> calls;
    for (int i = 0; i < 6; ++i) {
        // i is captured by value so each call keeps its own number after the loop moves on.
        calls.push_back(std::async(std::launch::async, [&, i] {
            return transport.fetch(post(server, "/call/" + std::to_string(i)), {});
        }));
    }
    for (int i = 0; i < 6; ++i) {
        const auto outcome = calls[static_cast<std::size_t>(i)].get();
        ASSERT_TRUE(std::holds_alternative<HttpResponse>(outcome));
        EXPECT_EQ(std::get<HttpResponse>(outcome).body, "/call/" + std::to_string(i));
    }
}

}  // namespace
}  // namespace tellwick
