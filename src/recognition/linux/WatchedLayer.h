#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <cstddef>
#include <string_view>
#include <utility>

#include "recognition/CloseFrameWatch.h"

namespace tellwick::beastws {

// The layer under the WebSocket: watches what the server sends for its close frame, and keeps a
// failed teardown from replacing the cause. When the library fails the connection over a frame
// the server got wrong, it answers 1002 and then shuts the layer down; a server that then just
// drops the connection makes that shutdown fail ("stream truncated" under TLS), and the library
// would report that instead of the fault. Only the closing handshake tears down, so its outcome
// is known already.
template <typename Next>
class WatchedLayer {
  public:
    using executor_type = typename Next::executor_type;
    using next_layer_type = Next;

    template <typename... Args>
    explicit WatchedLayer(Args&&... args) : next_(std::forward<Args>(args)...) {}

    executor_type get_executor() { return next_.get_executor(); }
    Next& next_layer() { return next_; }
    const Next& next_layer() const { return next_; }
    // I/O thread only.
    const CloseFrameWatch& watch() const { return watch_; }

    template <typename Buffers, typename Handler>
    void async_read_some(const Buffers& buffers, Handler&& handler) {
        next_.async_read_some(buffers, [this, buffers, handler = std::forward<Handler>(handler)](
                                           const boost::system::error_code& ec, std::size_t count) mutable {
            const auto received = boost::beast::buffers_prefix(count, buffers);
            for (auto it = boost::asio::buffer_sequence_begin(received);
                 it != boost::asio::buffer_sequence_end(received); ++it) {
                const boost::asio::const_buffer piece = *it;
                watch_.feed(std::string_view(static_cast<const char*>(piece.data()), piece.size()));
            }
            std::move(handler)(ec, count);
        });
    }

    template <typename Buffers, typename Handler>
    void async_write_some(const Buffers& buffers, Handler&& handler) {
        next_.async_write_some(buffers, std::forward<Handler>(handler));
    }

    friend void teardown(boost::beast::role_type role, WatchedLayer& layer, boost::system::error_code& ec) {
        using boost::beast::websocket::teardown;
        teardown(role, layer.next_, ec);
        ec = {};
    }

    template <typename Handler>
    friend void async_teardown(boost::beast::role_type role, WatchedLayer& layer, Handler&& handler) {
        using boost::beast::websocket::async_teardown;
        async_teardown(role, layer.next_,
                       [handler = std::forward<Handler>(handler)](const boost::system::error_code&) mutable {
                           std::move(handler)(boost::system::error_code{});
                       });
    }

  private:
    Next next_;
    CloseFrameWatch watch_;
};

}  // namespace tellwick::beastws
