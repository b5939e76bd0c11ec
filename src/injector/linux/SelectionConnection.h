#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "foundation/Clock.h"
#include "x11/X11Display.h"

typedef union _XEvent XEvent;

namespace tellwick {

// A display connection with a hidden window of our own, through which one X11 selection is owned,
// fetched and watched (XFixes owner-change notifications count its changes). Everything here runs
// on the one thread that pumps its events, apart from wake() and changeCount().
class SelectionConnection {
  public:
    SelectionConnection(std::string selection, UptimeClock clock);
    ~SelectionConnection();
    SelectionConnection(const SelectionConnection&) = delete;
    SelectionConnection& operator=(const SelectionConnection&) = delete;

    // False when the display could not be opened or no wake-up channel could be made.
    bool usable() const { return display_ && wakeFd_ >= 0; }
    // True once the server has gone: from then on no Xlib call is made on the connection.
    bool lost() const { return !display_ || display_->lost(); }
    X11Display& display() { return *display_; }
    unsigned long window() const { return window_; }
    const std::string& selection() const { return selection_; }
    // XFixes' first event code, 0 when the server has no XFixes.
    int xfixesEvent() const { return xfixesEvent_; }
    std::int64_t changeCount() const { return changes_.load(); }

    // Where the events that concern the selection's contents go (requests, clearing).
    void onEvent(std::function<void(const XEvent&)> handler) { onEvent_ = std::move(handler); }

    unsigned long atom(const char* name);
    // Counts an owner change, or passes the event on.
    void handle(const XEvent& event);
    // Handles every event that has arrived, without blocking.
    void pumpPending();
    // Pumps events (handling each) until one matches or the timeout passes on the clock.
    std::optional<XEvent> pumpUntil(const std::function<bool(const XEvent&)>& match,
                                    std::chrono::milliseconds timeout);
    // Serves events until wake() is called (or `stop` is requested, or the server goes).
    void serveUntilWoken(std::stop_token stop);
    // Ends a serveUntilWoken() on the pumping thread; callable from any thread.
    void wake();
    // The server's time now, taken from a property change on our window.
    unsigned long serverTime(std::chrono::milliseconds timeout);

  private:
    std::string selection_;
    UptimeClock clock_;
    std::unique_ptr<X11Display> display_;
    unsigned long window_ = 0;  // X11 Window, Atom and Time are unsigned long
    int xfixesEvent_ = 0;
    int wakeFd_ = -1;
    std::atomic<std::int64_t> changes_{0};
    std::function<void(const XEvent&)> onEvent_;
};

}  // namespace tellwick
