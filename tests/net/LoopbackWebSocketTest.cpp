/*
 * Checks the WebSocket side of LoopbackServer through a wss client built on Boost.Beast. The tests
 * cover an echoed session, a declined upgrade, scripted frames with a close code, an abort without
 * a closing handshake, and a stalled session ended by destroying the server. Client connects and
 * runs the TLS handshake in its constructor, so it needs a running server. upgrade then drives the
 * io_context for the WebSocket handshake, and read and send block. The server's journal records
 * requests, messages by connection and close frames, which the tests compare with what the client
 * saw.
 */
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <future>

#include "support/LoopbackServer.h"

namespace tellwick::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Error = boost::system::error_code;
using namespace std::chrono_literals;

// A minimal wss client that trusts only the test authority and checks the host name.
class Client {
  public:
    explicit Client(const LoopbackServer& server) {
        tls_.load_verify_file(LoopbackServer::caFile());
        socket_.next_layer().set_verify_mode(asio::ssl::verify_peer);
        socket_.next_layer().set_verify_callback(asio::ssl::host_name_verification("127.0.0.1"));
        beast::get_lowest_layer(socket_).connect({asio::ip::make_address_v4("127.0.0.1"), server.port()});
        socket_.next_layer().handshake(asio::ssl::stream_base::client);
    }

    // Keeps the handshake response in a member when the caller does not need it.
    Error upgrade(const std::string& target) { return upgrade(target, response_); }
    // Asynchronous because Boost 1.74's blocking handshake drops the response of a declined upgrade.
    Error upgrade(const std::string& target, websocket::response_type& response) {
        Error outcome;
        socket_.async_handshake(response, "127.0.0.1", target, [&](Error error) { outcome = error; });
        // run returns once the handshake handler has run, as nothing else is queued; restart lets
        // a later upgrade run the same io_context again.
        io_.run();
        io_.restart();
        return outcome;
    }

    websocket::stream<asio::ssl::stream<tcp::socket>>& socket() { return socket_; }

    // The next message, or the error that ended the session.
    std::pair<std::optional<WebSocketMessage>, Error> read() {
        beast::flat_buffer buffer;
        Error error;
        socket_.read(buffer, error);
        // A closing handshake from the peer ends up here as websocket::error::closed.
        if (error) return {std::nullopt, error};
        // got_binary reports the frame type of the message just read, so echoes can be compared
        // with type and payload.
        return {WebSocketMessage{socket_.got_binary(), beast::buffers_to_string(buffer.data())}, error};
    }

    void send(const WebSocketMessage& message) {
        // The frame type is set before each write, since it applies to the messages that follow.
        socket_.binary(message.binary);
        socket_.write(asio::buffer(message.payload));
    }

  private:
    asio::io_context io_;
    asio::ssl::context tls_{asio::ssl::context::tls_client};
    // Built from io_ and tls_, so it must stay declared after them.
    websocket::stream<asio::ssl::stream<tcp::socket>> socket_{io_, tls_};
    websocket::response_type response_;
};

// A 401 for /refuse gives the client a declined upgrade. Any other target is upgraded and each
// message is echoed with its own frame type until read returns nothing.
void echo(Exchange& exchange) {
    if (exchange.request().target == "/refuse") {
        exchange.respond(401, {{"Content-Type", "application/json"}}, R"({"error":"unauthorized"})");
        return;
    }
    WebSocketPeer* peer = exchange.acceptWebSocket({{"X-Peer", "loopback"}});
    if (peer == nullptr) return;
    while (const auto message = peer->read()) {
        if (message->binary) {
            peer->sendBinary(message->payload);
        } else {
            peer->sendText(message->payload);
        }
    }
}

TEST(LoopbackWebSocket, EchoesMessagesAndJournalsThemWithTheCloseCode) {
    LoopbackServer server{echo};
    Client client{server};
    websocket::response_type response;
    ASSERT_FALSE(client.upgrade("/listen?token=abc", response));
    EXPECT_EQ(response["X-Peer"], "loopback");
    const std::vector<WebSocketMessage> sent = {
        {false, R"({"type":"start"})"}, {true, std::string{"\x00\x01\xff\x7f", 4}}, {false, "ünïcödé"}};

    for (const auto& message : sent) {
        client.send(message);
        const auto [echoed, error] = client.read();
        ASSERT_FALSE(error) << error.message();
        EXPECT_EQ(*echoed, message);
    }
    client.socket().close(websocket::close_code::normal);

    ASSERT_TRUE(server.waitFor(
        [](const Journal& journal) { return !journal.closes.empty() && journal.clientEnded(1); }));
    const Journal journal = server.journal();
    ASSERT_EQ(journal.requests.size(), 1u);
    EXPECT_TRUE(journal.requests[0].webSocketUpgrade);
    EXPECT_EQ(journal.requests[0].target, "/listen?token=abc");
    EXPECT_EQ(journal.messagesOn(1), sent);
    ASSERT_EQ(journal.closes.size(), 1u);
    // 1000 is the normal close code the client sent.
    EXPECT_EQ(journal.closes[0].code, 1000);
}

TEST(LoopbackWebSocket, ARefusedUpgradeReachesTheClientWithItsStatus) {
    LoopbackServer server{echo};
    Client client{server};
    websocket::response_type response;

    const Error error = client.upgrade("/refuse", response);

    // Boost reports the refusal as upgrade_declined, yet the response still carries the 401 that
    // upgrade filled in asynchronously.
    EXPECT_EQ(error, websocket::error::upgrade_declined);
    EXPECT_EQ(response.result_int(), 401);
    EXPECT_EQ(server.journal().requests.at(0).target, "/refuse");
}

TEST(LoopbackWebSocket, SendsScriptedFramesThenClosesWithItsCode) {
    LoopbackServer server{[](Exchange& exchange) {
        WebSocketPeer* peer = exchange.acceptWebSocket({});
        ASSERT_NE(peer, nullptr);
        peer->sendText("partial");
        peer->pause(20ms);
        peer->sendBinary("bin");
        peer->close(4001, "go away");
    }};
    Client client{server};
    ASSERT_FALSE(client.upgrade("/"));

    EXPECT_EQ(*client.read().first, (WebSocketMessage{false, "partial"}));
    EXPECT_EQ(*client.read().first, (WebSocketMessage{true, "bin"}));
    // After the server's close frame, read fails with closed, and reason() holds the server's code
    // and text.
    EXPECT_EQ(client.read().second, websocket::error::closed);
    EXPECT_EQ(client.socket().reason().code, 4001);
    EXPECT_EQ(std::string{client.socket().reason().reason.c_str()}, "go away");
    EXPECT_TRUE(server.waitFor([](const Journal& journal) { return journal.closes.size() == 1; }))
        << "the client's answering close frame";
}

TEST(LoopbackWebSocket, AnAbortDropsTheConnectionWithoutAClosingHandshake) {
    LoopbackServer server{[](Exchange& exchange) {
        WebSocketPeer* peer = exchange.acceptWebSocket({});
        ASSERT_NE(peer, nullptr);
        peer->read();
        peer->abort();
    }};
    Client client{server};
    ASSERT_FALSE(client.upgrade("/"));
    client.send({false, "end"});

    const Error error = client.read().second;

    EXPECT_TRUE(error);
    // An abort looks like a broken connection rather than a close, and no close frame reaches the
    // server's journal.
    EXPECT_NE(error, websocket::error::closed);
    EXPECT_TRUE(server.journal().closes.empty());
}

TEST(LoopbackWebSocket, DestroyingTheServerEndsAStalledSession) {
    auto server = std::make_unique<LoopbackServer>([](Exchange& exchange) {
        if (WebSocketPeer* peer = exchange.acceptWebSocket({})) peer->stall();
    });
    Client client{*server};
    ASSERT_FALSE(client.upgrade("/"));
    client.send({false, "hello"});
    // Waiting for the message ensures the session is established and stalled before the server is
    // destroyed.
    ASSERT_TRUE(server->waitFor([](const Journal& journal) { return journal.messages.size() == 1; }));
    auto reading = std::async(std::launch::async, [&] { return client.read().second; });

    // Destruction and the blocked read each run on their own thread, so a hang fails the 2 s waits
    // instead of blocking the test.
    auto stopping = std::async(std::launch::async, [&] { server.reset(); });

    EXPECT_EQ(stopping.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(reading.wait_for(2s), std::future_status::ready);
    // The read must end in an error once the server is gone.
    EXPECT_TRUE(reading.get());
}

}  // namespace
}  // namespace tellwick::testing
