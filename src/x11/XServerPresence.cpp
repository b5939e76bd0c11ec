#include "x11/XServerPresence.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <cerrno>

namespace tellwick {

XServerPresence::XServerPresence(Key, xcb_connection_t* connection)
    : connection_(connection), socket_(xcb_get_file_descriptor(connection)) {}

std::unique_ptr<XServerPresence> XServerPresence::connect() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        // A failed connect still hands out an object to free.
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::make_unique<XServerPresence>(Key{}, connection);
}

XServerPresence::~XServerPresence() {
    xcb_disconnect(connection_);
}

bool XServerPresence::gone(std::chrono::milliseconds grace) const {
    // Nothing is ever asked on this connection, so nothing arrives on it but the server's close.
    pollfd watch{socket_, POLLRDHUP, 0};
    int ready = 0;
    do {
        ready = ::poll(&watch, 1, static_cast<int>(grace.count()));
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (watch.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

}  // namespace tellwick
