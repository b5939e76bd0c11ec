#pragma once

#include <chrono>
#include <memory>

// xcb's own declaration; its header stays out of ours.
struct xcb_connection_t;

namespace tellwick {

// A connection to the X server named by $DISPLAY that asks nothing: it only tells whether the
// server is still there. A failure that does not say its cause (a fatal message of Qt's platform,
// a fault on a reply that never came) can so be told apart from the server going away, from any
// thread and from a signal handler.
class XServerPresence {
    // Only connect() makes one: it is never without its connection.
    struct Key {
        explicit Key() = default;
    };

  public:
    XServerPresence(Key, xcb_connection_t* connection);
    // Nothing when no server answers ($DISPLAY unset, nobody listening there, access refused).
    static std::unique_ptr<XServerPresence> connect();
    ~XServerPresence();
    XServerPresence(const XServerPresence&) = delete;
    XServerPresence& operator=(const XServerPresence&) = delete;

    // True once the server has closed its end. A dying server closes its clients one after the
    // other, so the client that noticed first may be another: `grace` is how long to wait for this
    // one to be closed too. One poll(2), safe in a signal handler.
    bool gone(std::chrono::milliseconds grace = std::chrono::milliseconds(0)) const;

  private:
    xcb_connection_t* connection_;
    int socket_;
};

}  // namespace tellwick
