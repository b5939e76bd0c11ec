#include "support/LoopbackServer.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "net/HeaderLookup.h"
#include "support/TestCertificateAuthority.h"

namespace tellwick::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Error = boost::system::error_code;

std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
    return headerValue(headers, name);
}

// A connection number appears here only through Connection::noteClientLeft.
bool Journal::clientEnded(std::size_t connection) const {
    return std::find(endedByClient.begin(), endedByClient.end(), connection) != endedByClient.end();
}

// Keeps the arrival order of the messages on that one connection.
std::vector<WebSocketMessage> Journal::messagesOn(std::size_t connection) const {
    std::vector<WebSocketMessage> found;
    for (const auto& received : messages) {
        if (received.connection == connection) found.push_back(received.message);
    }
    return found;
}

namespace {

// A request body larger than this makes http::read fail, which run treats as the client leaving.
constexpr std::size_t largestRequestBody = 64 * 1024 * 1024;

// The bytes under HTTP and WebSocket: a bare socket, or TLS over it. Beast sees a SyncStream.
class Stream {
  public:
    using executor_type = tcp::socket::executor_type;
    using Tls = asio::ssl::stream<tcp::socket>;

    // Exactly one of plain_ and tls_ is engaged from here on, and every accessor relies on that.
    Stream(tcp::socket socket, asio::ssl::context* tls) {
        if (tls != nullptr) {
            tls_.emplace(std::move(socket), *tls);
        } else {
            plain_.emplace(std::move(socket));
        }
    }

    executor_type get_executor() { return socket().get_executor(); }
    tcp::socket& socket() { return tls_ ? tls_->next_layer() : *plain_; }

    template <class Buffers>
    std::size_t read_some(const Buffers& buffers, Error& error) {
        return tls_ ? tls_->read_some(buffers, error) : plain_->read_some(buffers, error);
    }
    // The throwing overloads are built on the error-code ones through orThrow, which completes the
    // SyncStream shape Beast requires.
    template <class Buffers>
    std::size_t read_some(const Buffers& buffers) {
        return orThrow([&](Error& error) { return read_some(buffers, error); });
    }
    template <class Buffers>
    std::size_t write_some(const Buffers& buffers, Error& error) {
        return tls_ ? tls_->write_some(buffers, error) : plain_->write_some(buffers, error);
    }
    template <class Buffers>
    std::size_t write_some(const Buffers& buffers) {
        return orThrow([&](Error& error) { return write_some(buffers, error); });
    }

    // Plain connections have nothing to negotiate. A failed TLS handshake is journaled by run as
    // failedHandshakes.
    bool handshake() {
        if (!tls_) return true;
        Error error;
        tls_->handshake(asio::ssl::stream_base::server, error);
        return !error;
    }

    // TLS close_notify (waiting for the client's, or its end of the connection), then our FIN.
    void goodbye() {
        // The flag makes Beast's teardown and closeCleanly safe to call one after the other.
        if (saidGoodbye_) return;
        saidGoodbye_ = true;
        Error ignored;
        if (tls_) tls_->shutdown(ignored);
        socket().shutdown(tcp::socket::shutdown_send, ignored);
    }

  private:
    template <class Operation>
    static std::size_t orThrow(Operation&& operation) {
        Error error;
        const std::size_t count = operation(error);
        if (error) throw boost::system::system_error(error);
        return count;
    }

    std::optional<tcp::socket> plain_;
    std::optional<Tls> tls_;
    bool saidGoodbye_ = false;
};

// Beast's WebSocket close ends the layer below through this.
[[maybe_unused]] void teardown(beast::role_type, Stream& stream, Error& error) {
    // Shutdown errors are dropped, so Beast's close never fails because of this layer.
    stream.goodbye();
    error = {};
}

}  // namespace

class LoopbackServer::Impl {
  public:
    Impl(Handler handler, const LoopbackServer::Options& options);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Handlers are swapped and copied under mutex_. A connection keeps the copy it took, even if
    // the handler is replaced while it runs.
    void setHandler(Handler handler) {
        const std::lock_guard lock{mutex_};
        handler_ = std::move(handler);
    }
    Handler handler() const {
        const std::lock_guard lock{mutex_};
        return handler_;
    }
    bool stopping() const {
        const std::lock_guard lock{mutex_};
        return stopping_;
    }
    // True when the whole duration passed.
    bool pause(std::chrono::milliseconds duration) {
        std::unique_lock lock{mutex_};
        // Returns false as soon as the destructor sets stopping_ and notifies stopped_.
        return !stopped_.wait_for(lock, duration, [&] { return stopping_; });
    }
    // Before a socket is closed, so stop() never shuts down a number the system reused.
    void forget(std::size_t connection) {
        const std::lock_guard lock{mutex_};
        liveSockets_.erase(connection);
    }

    // change runs under journalMutex_, so it must not call journal() or record. The notify comes
    // after the lock is released.
    template <class Change>
    void record(Change&& change) {
        {
            const std::lock_guard lock{journalMutex_};
            change(journal_);
        }
        journalChanged_.notify_all();
    }
    Journal journal() const {
        const std::lock_guard lock{journalMutex_};
        return journal_;
    }
    bool waitFor(const std::function<bool(const Journal&)>& predicate,
                 std::chrono::milliseconds timeout) const {
        std::unique_lock lock{journalMutex_};
        // The predicate is checked once at the start and again after every record, under
        // journalMutex_. On timeout, the predicate's last value is returned.
        return journalChanged_.wait_for(lock, timeout, [&] { return predicate(journal_); });
    }

    Security security() const { return security_; }
    std::uint16_t port() const { return port_; }
    bool recordsTraffic() const { return recordTraffic_; }
    // A problem is always journaled; without the traffic, only the latest ones are kept.
    void recordProblem(std::string problem) {
        record([&](Journal& journal) {
            // With traffic recording off, the 101st problem removes the oldest one, so at most 100
            // are kept.
            if (!recordTraffic_ && journal.problems.size() >= kProblemsKept)
                journal.problems.erase(journal.problems.begin());
            journal.problems.push_back(std::move(problem));
        });
    }

  private:
    static constexpr std::size_t kProblemsKept = 100;

    void acceptLoop();
    // Joins the threads of connections that ended (they are about to return, or have).
    void reapFinishedThreads();

    Security security_;
    bool recordTraffic_ = true;
    std::optional<asio::ssl::context> tls_;
    asio::io_context io_;
    tcp::acceptor acceptor_{io_};
    std::uint16_t port_ = 0;

    // Guards handler_, stopping_, liveSockets_, connectionThreads_ and finishedThreads_.
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    Handler handler_;
    bool stopping_ = false;
    // Maps connection numbers to native descriptors, so the destructor can shut them down without
    // touching the threads' socket objects.
    std::map<std::size_t, int> liveSockets_;
    std::map<std::size_t, std::thread> connectionThreads_;
    // Each connection thread adds its own number here as its last act; acceptLoop joins and
    // removes those threads.
    std::vector<std::size_t> finishedThreads_;

    mutable std::mutex journalMutex_;
    mutable std::condition_variable journalChanged_;
    Journal journal_;

    std::thread acceptThread_;
};

namespace {

// One accepted connection, on its own thread: reads requests and hands them to the handler.
class Connection {
  public:
    Connection(LoopbackServer::Impl& server, std::size_t number, tcp::socket socket, asio::ssl::context* tls)
        : server_(server), number_(number), stream_(std::move(socket), tls) {}
    // Closes the socket if run returned without closeCleanly or abort.
    ~Connection() { release(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void run();

    LoopbackServer::Impl& server() { return server_; }
    std::size_t number() const { return number_; }
    Stream& stream() { return stream_; }
    bool open() const { return !released_ && !clientGone_; }

    // The client closed, reset or vanished: journaled once, unless the server caused it.
    void noteClientLeft() {
        if (clientGone_ || released_) return;
        clientGone_ = true;
        // A stop or a disabled traffic log still marks the client as gone; only the journal entry
        // is skipped.
        if (server_.stopping() || !server_.recordsTraffic()) return;
        server_.record([&](Journal& journal) { journal.endedByClient.push_back(number_); });
    }

    // asio::write keeps calling write_some until every byte is sent or an error occurs. Any error
    // is treated as the client leaving.
    bool writeAll(std::string_view bytes) {
        if (!open()) return false;
        Error error;
        asio::write(stream_, asio::buffer(bytes.data(), bytes.size()), error);
        if (error) noteClientLeft();
        return !error;
    }

    // Reads and discards bytes until an error (the client leaving, or the shutdown from a stop)
    // makes open() false.
    void stall() {
        std::array<char, 4096> scratch{};
        while (open()) {
            Error error;
            stream_.read_some(asio::buffer(scratch), error);
            if (error) noteClientLeft();
        }
    }

    void closeCleanly() {
        if (released_) return;
        // When the client is already gone or the server is stopping, the socket is just closed.
        if (!clientGone_ && !server_.stopping()) {
            stream_.goodbye();
            // Read to the client's end so no unread byte turns our close into a reset.
            std::array<char, 4096> scratch{};
            Error error;
            while (!error) stream_.socket().read_some(asio::buffer(scratch), error);
        }
        release();
    }

    void abort() {
        if (released_) return;
        Error ignored;
        // A zero linger makes the close below reset the connection instead of sending FIN.
        stream_.socket().set_option(asio::socket_base::linger(true, 0), ignored);
        release();
    }

  private:
    void release() {
        if (released_) return;
        released_ = true;
        // Forgetting happens before the close, as forget requires.
        server_.forget(number_);
        Error ignored;
        stream_.socket().close(ignored);
    }

    LoopbackServer::Impl& server_;
    std::size_t number_;
    Stream stream_;
    bool released_ = false;
    bool clientGone_ = false;
};

class Peer final : public WebSocketPeer {
  public:
    // The WebSocket layer works on the Connection's own Stream by reference, so TLS or plain
    // carries through.
    explicit Peer(Connection& connection) : connection_(connection), socket_(connection.stream()) {}

    bool accept(const http::request<http::string_body>& request, const Headers& headers) {
        // The decorator adds the scripted headers to the 101 response. Accepting with the request
        // run already parsed means the handshake reads nothing more from the socket.
        socket_.set_option(websocket::stream_base::decorator([headers](websocket::response_type& response) {
            for (const auto& [name, value] : headers) response.set(name, value);
        }));
        Error error;
        socket_.accept(request, error);
        if (error) {
            connection_.noteClientLeft();
            return false;
        }
        open_ = true;
        return true;
    }

    std::optional<WebSocketMessage> read() override {
        if (!usable()) return std::nullopt;
        beast::flat_buffer buffer;
        Error error;
        socket_.read(buffer, error);
        // A close frame from the client is journaled with its code and reason before the
        // connection is marked as gone.
        if (error == websocket::error::closed) recordClientsClose();
        if (error) {
            open_ = false;
            connection_.noteClientLeft();
            return std::nullopt;
        }
        WebSocketMessage message{socket_.got_binary(), beast::buffers_to_string(buffer.data())};
        // Every message is journaled with its connection number before the handler sees it.
        if (connection_.server().recordsTraffic()) {
            connection_.server().record([&](Journal& journal) {
                journal.messages.push_back({connection_.number(), message});
            });
        }
        return message;
    }

    bool sendText(std::string_view text) override { return send(text, false); }
    bool sendBinary(std::string_view bytes) override { return send(bytes, true); }
    bool pause(std::chrono::milliseconds duration) override { return connection_.server().pause(duration); }

    void stall() override {
        while (read()) {
        }
    }

    void close(std::uint16_t code, std::string_view reason) override {
        if (!usable()) return;
        Error error;
        // Beast's close waits for the client's answering close frame (discarding messages before it).
        socket_.close(websocket::close_reason(static_cast<websocket::close_code>(code),
                                              beast::string_view{reason.data(), reason.size()}),
                      error);
        open_ = false;
        if (error) {
            connection_.noteClientLeft();
            return;
        }
        // After a successful close, socket_.reason() holds the client's answering close frame, and
        // that is what gets journaled.
        recordClientsClose();
    }

    void abort() override {
        open_ = false;
        connection_.abort();
    }

    // Bytes go straight to the Stream, beneath the WebSocket framing.
    bool writeRaw(std::string_view bytes) override { return usable() && connection_.writeAll(bytes); }

    std::optional<std::string> readRaw() override {
        if (!usable()) return std::nullopt;
        std::array<char, 4096> scratch{};
        Error error;
        // Reads from the Stream beneath Beast, at most 4096 bytes per call.
        const std::size_t count = connection_.stream().read_some(asio::buffer(scratch), error);
        if (error) {
            open_ = false;
            connection_.noteClientLeft();
            return std::nullopt;
        }
        return std::string(scratch.data(), count);
    }

    // What remains when the handler returns: journal the rest of the session.
    void finish() {
        // During a stop, nothing more is read, so the connection thread can end.
        if (!connection_.server().stopping()) stall();
    }

  private:
    bool usable() const { return open_ && connection_.open(); }

    void recordClientsClose() {
        if (!connection_.server().recordsTraffic()) return;
        const auto& reason = socket_.reason();
        connection_.server().record([&](Journal& journal) {
            journal.closes.push_back({connection_.number(), static_cast<std::uint16_t>(reason.code),
                                      std::string(reason.reason.data(), reason.reason.size())});
        });
    }

    bool send(std::string_view payload, bool binary) {
        if (!usable()) return false;
        Error error;
        // The frame type is set per message, so text and binary sends can interleave.
        socket_.binary(binary);
        socket_.write(asio::buffer(payload.data(), payload.size()), error);
        if (error) {
            open_ = false;
            connection_.noteClientLeft();
        }
        return !error;
    }

    Connection& connection_;
    websocket::stream<Stream&> socket_;
    bool open_ = false;
};

class Request final : public Exchange {
  public:
    Request(Connection& connection, ReceivedRequest request, http::request<http::string_body> raw)
        : connection_(connection), request_(std::move(request)), raw_(std::move(raw)) {}

    const ReceivedRequest& request() const override { return request_; }

    // Content-Length is added only when the handler did not set it. Keep-alive holds only if the
    // request allows it and the handler set no Connection header; passing {"Connection", "close"}
    // therefore makes finish close the connection.
    bool respond(int status, const Headers& headers, std::string_view body) override {
        answer_ = Answer::complete;
        Headers all = headers;
        if (!headerValue(all, "Content-Length"))
            all.emplace_back("Content-Length", std::to_string(body.size()));
        keepAlive_ = raw_.keep_alive() && !headerValue(headers, "Connection");
        return connection_.writeAll(head(status, all) + std::string{body});
    }

    // Marking the answer as raw means finish closes the connection, and the close marks the body's
    // end.
    bool writeHead(int status, const Headers& headers) override {
        answer_ = Answer::raw;
        return connection_.writeAll(head(status, headers));
    }

    bool write(std::string_view bytes) override {
        // A raw write after respond leaves the answer marked as complete.
        if (answer_ == Answer::none) answer_ = Answer::raw;
        return connection_.writeAll(bytes);
    }

    bool writeSplit(std::string_view bytes, std::size_t pieceSize, std::chrono::milliseconds delay) override {
        // A piece size of 0 is treated as 1. With 10 bytes and pieces of 4, the writes are 4, 4
        // and 2 bytes, with a pause before the second and the third. The loop stops with false if
        // a pause is cut short by a stop or a write fails.
        pieceSize = std::max<std::size_t>(pieceSize, 1);
        for (std::size_t at = 0; at < bytes.size(); at += pieceSize) {
            if (at > 0 && !pause(delay)) return false;
            if (!write(bytes.substr(at, pieceSize))) return false;
        }
        return true;
    }

    bool pause(std::chrono::milliseconds duration) override { return connection_.server().pause(duration); }
    void stall() override { connection_.stall(); }
    void close() override { connection_.closeCleanly(); }
    void abort() override { connection_.abort(); }

    WebSocketPeer* acceptWebSocket(const Headers& headers) override {
        // A second call returns the same peer. The call fails when the request is not an upgrade
        // or something has already been written.
        if (peer_) return peer_.get();
        if (!request_.webSocketUpgrade || answer_ != Answer::none) return nullptr;
        // The answer is marked before accepting, so a failed accept still leads finish to close
        // the connection.
        answer_ = Answer::webSocket;
        auto peer = std::make_unique<Peer>(connection_);
        if (!peer->accept(raw_, headers)) return nullptr;
        peer_ = std::move(peer);
        return peer_.get();
    }

    // Whatever the handler left unsaid; true when the connection can take another request.
    bool finish() {
        switch (answer_) {
            case Answer::none:
                respond(500, {}, "no scripted answer");
                // The 500 goes through respond, so keep-alive follows the same rule as a scripted
                // answer.
                return keepAlive_ && connection_.open();
            case Answer::complete:
                if (keepAlive_ && connection_.open()) return true;
                connection_.closeCleanly();
                return false;
            case Answer::raw:
                connection_.closeCleanly();
                return false;
            case Answer::webSocket:
                if (peer_) peer_->finish();
                connection_.closeCleanly();
                return false;
        }
        return false;
    }

  private:
    enum class Answer { none, complete, raw, webSocket };

    // For example, 404 with no headers gives "HTTP/1.1 404 Not Found\r\n\r\n". The reason phrase
    // comes from Beast's table.
    static std::string head(int status, const Headers& headers) {
        std::string text = "HTTP/1.1 " + std::to_string(status) + " " +
                           std::string{http::obsolete_reason(static_cast<http::status>(status))} + "\r\n";
        for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
        return text + "\r\n";
    }

    Connection& connection_;
    ReceivedRequest request_;
    http::request<http::string_body> raw_;
    Answer answer_ = Answer::none;
    bool keepAlive_ = false;
    std::unique_ptr<Peer> peer_;
};

void Connection::run() {
    // A failed handshake during a stop is not journaled, since the shutdown caused it.
    if (!stream_.handshake()) {
        if (!server_.stopping()) server_.record([](Journal& journal) { ++journal.failedHandshakes; });
        return;
    }
    // The buffer lives across the loop, so bytes that follow one request are kept for the next.
    // Each request gets a fresh parser.
    beast::flat_buffer buffer;
    while (open()) {
        http::request_parser<http::string_body> parser;
        parser.body_limit(largestRequestBody);
        Error error;
        http::read(stream_, buffer, parser, error);
        if (error) {
            noteClientLeft();
            return;
        }
        auto raw = parser.release();
        ReceivedRequest received;
        received.connection = number_;
        received.method = std::string{raw.method_string()};
        received.target = std::string{raw.target()};
        for (const auto& field : raw) received.headers.emplace_back(field.name_string(), field.value());
        received.body = raw.body();
        received.webSocketUpgrade = websocket::is_upgrade(raw);
        // The request is journaled before the handler runs, so tests see it even while the handler
        // holds or hangs.
        if (server_.recordsTraffic())
            server_.record([&](Journal& journal) { journal.requests.push_back(received); });

        Request request{*this, std::move(received), std::move(raw)};
        try {
            if (const Handler handler = server_.handler()) {
                handler(request);
            } else {
                request.respond(404, {}, {});
            }
        } catch (const std::exception& failure) {
            server_.recordProblem(std::string{"handler threw: "} + failure.what());
            abort();
            return;
        } catch (...) {
            server_.recordProblem("handler threw");
            abort();
            return;
        }
        // Only a kept-alive complete answer on an open connection continues the loop.
        if (!request.finish()) return;
    }
}

}  // namespace

LoopbackServer::Impl::Impl(Handler handler, const LoopbackServer::Options& options)
    : security_(options.security), recordTraffic_(options.recordTraffic), handler_(std::move(handler)) {
    // untrustedTls serves a certificate from a different authority than the shared one.
    // wrongHostTls issues a certificate for a name other than the loopback, and every other TLS
    // mode uses the shared loopback identity.
    if (security_ != Security::plain) {
        const auto& authority = security_ == Security::untrustedTls ? TestCertificateAuthority::stranger()
                                                                    : TestCertificateAuthority::shared();
        const ServerIdentity identity = security_ == Security::wrongHostTls
                                            ? authority.issue({"wrong-host.invalid"}, {})
                                            : authority.loopbackIdentity();
        tls_.emplace(asio::ssl::context::tls_server);
        tls_->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                          asio::ssl::context::no_sslv3);
        tls_->use_certificate_chain(asio::buffer(identity.certificatePem));
        tls_->use_private_key(asio::buffer(identity.privateKeyPem), asio::ssl::context::pem);
    }
    const tcp::endpoint loopback{asio::ip::make_address_v4("127.0.0.1"), options.port};
    acceptor_.open(loopback.protocol());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(loopback);
    acceptor_.listen();
    // With port 0 in the options the system picks a free port, and port_ reads back the actual
    // one.
    port_ = acceptor_.local_endpoint().port();
    // The accept thread starts last, once the acceptor and port_ are ready.
    acceptThread_ = std::thread{[this] { acceptLoop(); }};
}

LoopbackServer::Impl::~Impl() {
    {
        const std::lock_guard lock{mutex_};
        stopping_ = true;
        // Wakes every blocked accept, read and write; each thread then closes its own socket.
        ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
        for (const auto& [number, descriptor] : liveSockets_) ::shutdown(descriptor, SHUT_RDWR);
    }
    // The notify wakes every pause, so scripted waits end early.
    stopped_.notify_all();
    // The accept thread is joined first, so no connection thread can be added while the loop below
    // joins them.
    acceptThread_.join();
    for (auto& [number, thread] : connectionThreads_) thread.join();
}

void LoopbackServer::Impl::reapFinishedThreads() {
    std::vector<std::thread> finished;
    {
        const std::lock_guard lock{mutex_};
        for (const std::size_t number : finishedThreads_) {
            const auto found = connectionThreads_.find(number);
            // Threads are moved out under the lock and joined outside it, because a finishing
            // thread takes mutex_ to add its number.
            finished.push_back(std::move(found->second));
            connectionThreads_.erase(found);
        }
        finishedThreads_.clear();
    }
    for (auto& thread : finished) thread.join();
}

void LoopbackServer::Impl::acceptLoop() {
    for (;;) {
        tcp::socket socket{io_};
        Error error;
        acceptor_.accept(socket, error);
        // A stop wakes accept with an error, so stopping is checked before the error itself.
        if (stopping()) return;
        if (error) continue;
        socket.set_option(tcp::no_delay(true), error);
        // A long-running server accepts without end: the threads of ended connections go.
        reapFinishedThreads();
        std::size_t number = 0;
        // Connection numbers come from the journal's counter, starting at 1.
        record([&](Journal& journal) { number = ++journal.connections; });

        const std::lock_guard lock{mutex_};
        // Checked again under mutex_, so no thread starts after the destructor has begun its
        // shutdown.
        if (stopping_) return;
        liveSockets_.emplace(number, socket.native_handle());
        asio::ssl::context* tls = tls_ ? &*tls_ : nullptr;
        connectionThreads_.emplace(number,
                                   std::thread{[this, number, tls, socket = std::move(socket)]() mutable {
                                       try {
                                           // connection is destroyed at the end of the try block,
                                           // which closes its socket before the number is handed
                                           // over for reaping.
                                           Connection connection{*this, number, std::move(socket), tls};
                                           connection.run();
                                       } catch (const std::exception& failure) {
                                           recordProblem(failure.what());
                                       } catch (...) {
                                           recordProblem("connection failed");
                                       }
                                       const std::lock_guard lock{mutex_};
                                       finishedThreads_.push_back(number);
                                   }});
    }
}

LoopbackServer::LoopbackServer(Handler handler, Security security)
    : LoopbackServer(std::move(handler), Options{security}) {}

LoopbackServer::LoopbackServer(Handler handler, Options options)
    : impl_(std::make_unique<Impl>(std::move(handler), options)) {}

LoopbackServer::~LoopbackServer() = default;

void LoopbackServer::setHandler(Handler handler) {
    impl_->setHandler(std::move(handler));
}

std::uint16_t LoopbackServer::port() const {
    return impl_->port();
}

std::string LoopbackServer::url(std::string_view path) const {
    return std::string{impl_->security() == Security::plain ? "http" : "https"} +
           "://127.0.0.1:" + std::to_string(port()) + std::string{path};
}

std::string LoopbackServer::webSocketUrl(std::string_view path) const {
    return std::string{impl_->security() == Security::plain ? "ws" : "wss"} +
           "://127.0.0.1:" + std::to_string(port()) + std::string{path};
}

const std::string& LoopbackServer::caFile() {
    // This is the shared authority's file, even for servers using untrustedTls or wrongHostTls.
    return TestCertificateAuthority::shared().caFile();
}

Journal LoopbackServer::journal() const {
    return impl_->journal();
}

bool LoopbackServer::waitFor(const std::function<bool(const Journal&)>& predicate,
                             std::chrono::milliseconds timeout) const {
    return impl_->waitFor(predicate, timeout);
}

}  // namespace tellwick::testing
