#pragma once

#include "x11/X11Display.h"

namespace tellwick {

// Asks the client of a top-level window to echo a message back (_NET_WM_PING). A client handles
// its events in order, so once it answered a ping, it has handled every key event sent to it
// before that ping. For its lifetime the display listens on the root window, where the answers go.
class X11WindowPing {
  public:
    // Whether the client of `window` says it answers pings.
    static bool answersPings(X11Display& display, unsigned long window);

    X11WindowPing(X11Display& display, unsigned long window);
    ~X11WindowPing();
    X11WindowPing(const X11WindowPing&) = delete;
    X11WindowPing& operator=(const X11WindowPing&) = delete;

    enum class Answer { pending, answered, gone };
    // Sends a new ping; only its answer counts from now on. `gone` when the window no longer exists.
    Answer send();
    // Whether the last ping has been answered, without waiting.
    Answer poll();

  private:
    void discardRootEvents();

    X11Display& display_;
    unsigned long window_;
    long rootMask_ = 0;
    long token_ = 0;
    bool gone_ = false;
};

}  // namespace tellwick
