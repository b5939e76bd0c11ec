#pragma once

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "foundation/SessionThreads.h"
#include "net/SecretScrubber.h"
#include "recognition/WebSocketConnection.h"
#include "recognition/WebSocketEndpoint.h"
#include "recognition/linux/BeastFailure.h"
#include "recognition/linux/BeastTlsClient.h"
#include "recognition/linux/BeastWebSocketOptions.h"
#include "recognition/linux/WatchedLayer.h"

namespace tellwick::beastws {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

using PlainStream = websocket::stream<WatchedLayer<beast::tcp_stream>>;
using SecureStream = websocket::stream<WatchedLayer<beast::ssl_stream<beast::tcp_stream>>>;

// One WebSocket on a Beast stream, in the clear or over TLS, with the I/O thread that alone
// touches the stream.
template <typename Stream>
class BeastConnection final : public WebSocketConnection {
  public:
    template <typename... StreamArgs>
    BeastConnection(const BeastWebSocketOptions& options, std::shared_ptr<void> anchor,
                    StreamArgs&&... streamArgs)
        : options_(options),
          anchor_(std::move(anchor)),
          work_(asio::make_work_guard(io_)),
          resolver_(io_),
          ws_(io_, std::forward<StreamArgs>(streamArgs)...) {
        // The context's run() cannot see the stop token: stopping the context is what ends it.
        ioThread_.start([this](std::stop_token) { io_.run(); }, [this] { io_.stop(); });
    }

    ~BeastConnection() override {
        work_.reset();
        ioThread_.stop();
    }

    // Every step of opening; the stop token aborts whichever step is under way.
    std::optional<WebSocketFailure> open(const WebSocketEndpoint& endpoint, std::stop_token stop) {
        std::stop_callback onStop(stop, [this] { asio::post(io_, [this] { abort(); }); });
        auto failed = [&](const error_code& ec) { return failureOf(ec, stop.stop_requested()); };

        auto [resolveError, results] = onIo<tcp::resolver::results_type>(
            [&](auto done) { resolver_.async_resolve(endpoint.host, endpoint.port, done); });
        if (resolveError || stop.stop_requested())
            return failed(resolveError ? resolveError : asio::error::operation_aborted);

        auto& lowest = beast::get_lowest_layer(ws_);
        lowest.expires_after(options_.connectTimeout);
        auto [connectError, ignoredEndpoint] =
            onIo<tcp::endpoint>([&](auto done) { lowest.async_connect(results, done); });
        (void)ignoredEndpoint;
        if (connectError || stop.stop_requested())
            return failed(connectError ? connectError : asio::error::operation_aborted);
        // Audio frames and the small control frames go out as they are written.
        error_code ignored;
        lowest.socket().set_option(tcp::no_delay(true), ignored);

        if constexpr (kSecure) {
            auto& tls = ws_.next_layer().next_layer();
            if (const auto prepareError = BeastTlsClient::prepare(tls, endpoint.host))
                return failureOf(prepareError, false);
            auto [tlsError, unused] = onIo<int>([&](auto done) {
                tls.async_handshake(ssl::stream_base::client,
                                    [done](const error_code& ec) mutable { done(ec, 0); });
            });
            (void)unused;
            if (tlsError || stop.stop_requested())
                return failed(tlsError ? tlsError : asio::error::operation_aborted);
        }

        lowest.expires_never();
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = options_.handshakeTimeout;
        timeouts.idle_timeout = websocket::stream_base::none();
        timeouts.keep_alive_pings = false;
        ws_.set_option(timeouts);
        // receive() enforces the size limit itself: a message over Beast's own limit fails the
        // whole connection, and the TLS teardown's error then replaces the cause.
        ws_.read_message_max(0);

        websocket::response_type response;
        auto [upgradeError, unused] = onIo<int>([&](auto done) {
            ws_.async_handshake(response, endpoint.hostHeader, endpoint.target,
                                [done](const error_code& ec) mutable { done(ec, 0); });
        });
        (void)unused;
        if (upgradeError || stop.stop_requested()) {
            auto failure = failed(upgradeError ? upgradeError : asio::error::operation_aborted);
            if (upgradeError == websocket::error::upgrade_declined)
                failure.upgradeStatus = response.result_int();
            return failure;
        }
        // We offer no extension, so a server that names one would speak a framing we do not
        // read (RFC 6455, 4.1). Beast would even turn on compression for it.
        if (const auto named = response.find(beast::http::field::sec_websocket_extensions);
            named != response.end() && named->value().find_first_not_of(" \t") != beast::string_view::npos) {
            return WebSocketFailure{
                "tellwick", 0,
                "the server accepted the upgrade with an extension that was not offered: " +
                    SecretScrubber::scrubbedAndQuoted(
                        std::string_view(named->value().data(), named->value().size())),
                std::nullopt, false};
        }
        return std::nullopt;
    }

    std::optional<WebSocketFailure> sendText(std::string_view text) override { return send(text, true); }
    std::optional<WebSocketFailure> sendBinary(std::string_view bytes) override { return send(bytes, false); }

    std::variant<WebSocketMessage, WebSocketFailure> receive() override {
        auto call = std::make_shared<ReadCall>();
        auto future = call->done.get_future();
        asio::post(io_, [this, call] { startRead(call); });
        const error_code ec = future.get();
        if (!ec) return WebSocketMessage{call->text, beast::buffers_to_string(call->buffer.data())};
        auto failure = failureOf(ec, call->cancelled);
        if (call->cancelled) return failure;
        if (call->oversize) {
            failure.description = "the server sent a message over the limit of " +
                                  std::to_string(options_.maxMessageSize) + " bytes";
        } else if (call->serverClose) {
            // The server's own words beat whatever the end of the connection reported after them.
            // Its reason may echo the token: the caller, who knows it, adds it scrubbed.
            failure.description =
                "the server closed the WebSocket with code " + std::to_string(call->serverClose->code);
            if (!call->serverClose->reason.empty())
                failure.serverCloseReason =
                    std::string(call->serverClose->reason.data(), call->serverClose->reason.size());
        } else if (call->refusedClose) {
            failure.description = *call->refusedClose;
        } else if (ec.category() == websocket::make_error_code(websocket::error::closed).category() &&
                   ec != websocket::error::closed) {
            // A frame the protocol does not allow: the library answered 1002 and names the fault.
            failure.description = "the server broke the WebSocket protocol: " + ec.message();
        }
        return failure;
    }

    void close(std::uint16_t code) override {
        closeRequested_ = true;
        asio::post(io_, [this, code] { startClose(code); });
    }

    void awaitClosed() override {
        if (!closeRequested_) return;
        // The close deadline ends the handshake on the I/O thread; the margin only guards
        // against that thread never getting to it.
        closedFuture_.wait_for(options_.closeTimeout + std::chrono::seconds(1));
    }

  private:
    static constexpr bool kSecure = !std::is_same_v<Stream, PlainStream>;

    // A blocking send's or receive's wait for the I/O thread. It owns what Beast reads from or
    // writes to, so that it can be ended before Beast lets go of the operation (endClose).
    struct Call {
        std::promise<error_code> done;
        bool finished = false;   // I/O thread
        bool cancelled = false;  // our close ended it; set before `done`
        void finish(const error_code& ec, bool byClose) {
            if (finished) return;
            finished = true;
            cancelled = byClose;
            done.set_value(ec);
        }
    };
    struct ReadCall : Call {
        beast::flat_buffer buffer;
        bool text = false;
        bool oversize = false;
        std::optional<websocket::close_reason> serverClose;
        std::optional<std::string> refusedClose;  // what a close frame we refused held
    };
    struct WriteCall : Call {
        std::string data;
        bool byReceive = false;  // ended once the receiving side had failed the connection
    };

    // Runs `start` on the I/O thread and waits for the completion it is given.
    template <typename Result, typename Start>
    std::pair<error_code, Result> onIo(Start start) {
        std::promise<std::pair<error_code, Result>> promise;
        auto future = promise.get_future();
        asio::post(io_, [&] {
            start([&promise](const error_code& ec, Result result) {
                promise.set_value({ec, std::move(result)});
            });
        });
        return future.get();
    }

    std::optional<WebSocketFailure> send(std::string_view data, bool text) {
        auto call = std::make_shared<WriteCall>();
        call->data.assign(data);
        auto future = call->done.get_future();
        asio::post(io_, [this, call, text] {
            if (closing_ || ended_) {
                endWrite(call, websocket::error::closed);
                return;
            }
            pendingWrite_ = call;
            ws_.text(text);
            ws_.async_write(asio::buffer(call->data),
                            [this, call](const error_code& ec, std::size_t) { endWrite(call, ec); });
        });
        const error_code ec = future.get();
        if (!ec) return std::nullopt;
        auto failure = failureOf(ec, call->cancelled);
        // Beast aborts a write this way when the receiving side failed the connection (a frame
        // that breaks the protocol, an error the read saw first): that receive reports the cause.
        failure.reportedByReceive =
            call->byReceive || (!call->cancelled && ec == asio::error::operation_aborted);
        return failure;
    }

    // The I/O thread's side of receive(): the message piece by piece, so that one over the
    // limit is noticed while the connection still works and can be closed with 1009.
    void startRead(const std::shared_ptr<ReadCall>& call) {
        if (ended_) {
            call->finish(asio::error::operation_aborted, closing_);
            return;
        }
        pendingRead_ = call;
        readPiece(call);
    }

    void readPiece(const std::shared_ptr<ReadCall>& call) {
        // One byte more than the limit tells a message at the limit from one over it.
        const std::size_t room = options_.maxMessageSize + 1 - call->buffer.size();
        ws_.async_read_some(call->buffer, room, [this, call](const error_code& ec, std::size_t) {
            if (call->finished) return;  // ended by endClose
            if (!ec && call->buffer.size() > options_.maxMessageSize) {
                call->oversize = true;
                receiveFailed_ = true;
                endRead(call, websocket::error::buffer_overflow);
                startClose(static_cast<std::uint16_t>(websocket::close_code::too_big));
                return;
            }
            if (!ec && !ws_.is_message_done()) {
                readPiece(call);
                return;
            }
            // Unless our own close ended it, a failed read is the end of the connection, told by
            // the receive.
            if (ec && !closing_) receiveFailed_ = true;
            if (ec && ws_.reason().code != websocket::close_code::none) call->serverClose = ws_.reason();
            if (ec) call->refusedClose = refusedCloseFrame(ec, ws_.next_layer().watch());
            call->text = ws_.got_text();
            endRead(call, ec);
        });
    }

    void endRead(const std::shared_ptr<ReadCall>& call, const error_code& ec) {
        if (pendingRead_ == call) pendingRead_.reset();
        call->finish(ec, closing_);
    }

    // Once the receiving side has failed the connection or begun its close (a message over the
    // limit), a write that fails fails as part of that: the receive reports the cause, and the
    // write's own error (the stream closed, a broken pipe) would only hide it.
    void endWrite(const std::shared_ptr<WriteCall>& call, const error_code& ec) {
        if (pendingWrite_ == call) pendingWrite_.reset();
        if (call->finished) return;
        call->byReceive = receiveFailed_;
        call->finish(ec, closing_ && !receiveFailed_);
    }

    // The closing handshake with this code (I/O thread only).
    void startClose(std::uint16_t code) {
        if (closing_) return;
        closing_ = true;
        if (!ws_.is_open()) {
            endClose();
            return;
        }
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = options_.closeTimeout;
        timeouts.idle_timeout = websocket::stream_base::none();
        timeouts.keep_alive_pings = false;
        ws_.set_option(timeouts);
        // Beast's own timeout cannot end everything: when the server's close arrives inside a
        // frame it is still sending, the read waits for the write lock the close holds while the
        // close waits for the read, and no I/O is left to wake either of them.
        closeDeadline_.expires_after(options_.closeTimeout);
        closeDeadline_.async_wait([this](const error_code& ec) {
            if (!ec) endClose();
        });
        ws_.async_close(websocket::close_reason(code), [this](const error_code&) { endClose(); });
    }

    // The closing handshake is over, or its time is: the connection goes, and the send and
    // receive still waiting end with it.
    void endClose() {
        if (ended_) return;
        ended_ = true;
        closeDeadline_.cancel();
        abort();
        if (auto read = std::exchange(pendingRead_, nullptr))
            read->finish(asio::error::operation_aborted, true);
        if (auto write = std::exchange(pendingWrite_, nullptr))
            endWrite(write, asio::error::operation_aborted);
        closed_.set_value();
    }

    // Ends every pending operation at once (I/O thread only).
    void abort() {
        error_code ignored;
        resolver_.cancel();
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws_).close();
    }

    const BeastWebSocketOptions options_;
    const std::shared_ptr<void> anchor_;  // what the stream refers to, e.g. the TLS context
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    tcp::resolver resolver_;
    Stream ws_;
    asio::steady_timer closeDeadline_{io_};
    std::atomic<bool> closing_{false};  // written on the I/O thread
    std::atomic<bool> closeRequested_{false};
    bool ended_ = false;                       // I/O thread: the close is over, nothing more starts
    bool receiveFailed_ = false;               // I/O thread: the receiving side ended the connection
    std::shared_ptr<ReadCall> pendingRead_;    // I/O thread
    std::shared_ptr<WriteCall> pendingWrite_;  // I/O thread
    std::promise<void> closed_;                // set on the I/O thread when the closing handshake is over
    std::future<void> closedFuture_ = closed_.get_future();
    SessionThreads ioThread_{{.name = "tellwick-ws-io"}};  // last: stopped before the fields above go
};

}  // namespace tellwick::beastws
