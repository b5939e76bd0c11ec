/*
 * Opens a display connection of its own with a small window that is created but never mapped here,
 * and watches one named selection through it. The constructor asks for property-change events on
 * the window and, when the server has XFixes, for owner-change notifications on the selection; an
 * eventfd is the wake-up channel. Events are pumped on one thread: handle() only counts XFixes
 * notifications in changes_ and passes every other event to onEvent_. serveUntilWoken() blocks
 * until woken, stopped or the server goes; pumpUntil() waits against the injected clock for one
 * matching event; serverTime() builds on pumpUntil().
 */
#include "injector/linux/SelectionConnection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "foundation/Log.h"

namespace tellwick {

SelectionConnection::SelectionConnection(std::string selection, UptimeClock clock)
    : selection_(std::move(selection)), clock_(std::move(clock)), display_(X11Display::open()) {
    // On failure the constructor returns before the eventfd is made, so wakeFd_ stays -1 and
    // usable() reports false.
    if (!display_) {
        Log::injector().error("XOpenDisplay returned NULL for the clipboard");
        return;
    }
    Display* d = display_->get();
    window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
    // PropertyNotify events on this window are what serverTime() and the INCR transfer in
    // SelectionFetcher wait for.
    XSelectInput(d, window_, PropertyChangeMask);
    int error = 0;
    // On success xfixesEvent_ holds XFixes' event base; handle() compares against base +
    // XFixesSelectionNotify, and 0 means no such events are expected.
    if (XFixesQueryExtension(d, &xfixesEvent_, &error)) {
        XFixesSelectSelectionInput(d, window_, atom(selection_.c_str()),
                                   XFixesSetSelectionOwnerNotifyMask |
                                       XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
    } else {
        Log::injector().error("XFixesQueryExtension returned false; clipboard changes go unseen");
    }
    display_->syncSucceeded();
    // Non-blocking, so the drain in serveUntilWoken() returns at once when the loop ended without
    // any wake().
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

SelectionConnection::~SelectionConnection() {
    if (wakeFd_ >= 0) close(wakeFd_);
    // No Xlib call is made once the server has gone.
    if (display_ && window_ && !display_->lost()) XDestroyWindow(display_->get(), window_);
}

void SelectionConnection::wake() {
    // The eventfd adds each write to its counter, so several wakes before the drain end only one
    // wait.
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
}

unsigned long SelectionConnection::atom(const char* name) {
    if (display_->lost()) return None;
    return XInternAtom(display_->get(), name, False);
}

void SelectionConnection::handle(const XEvent& event) {
    if (xfixesEvent_ && event.type == xfixesEvent_ + XFixesSelectionNotify) {
        changes_.fetch_add(1);
        return;
    }
    if (onEvent_) onEvent_(event);
}

void SelectionConnection::serveUntilWoken(std::stop_token stop) {
    // A stop request writes to the eventfd, so a poll() already blocked on it returns.
    std::stop_callback stopping(stop, [this] { wake(); });
    Display* d = display_->get();
    // Events Xlib has already read into its queue leave nothing on the socket for poll() to see,
    // so they are handled before blocking.
    pumpPending();
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    // The loop ends when events are queued, the eventfd is readable, poll() fails, a stop is
    // requested or the server goes; the pump below handles whatever ended it.
    while (!stop.stop_requested() && !display_->lost() && XPending(d) == 0 && !display_->lost() &&
           poll(fds, 2, -1) >= 0 && !(fds[1].revents & POLLIN)) {
        pumpPending();
    }
    std::uint64_t drained = 0;
    // Resets the counter so the next call blocks again.
    [[maybe_unused]] auto n = read(wakeFd_, &drained, sizeof drained);
    pumpPending();
}

void SelectionConnection::pumpPending() {
    Display* d = display_->get();
    while (!display_->lost() && XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        handle(event);
    }
}

std::optional<XEvent> SelectionConnection::pumpUntil(const std::function<bool(const XEvent&)>& match,
                                                     std::chrono::milliseconds timeout) {
    // The injected clock need not be the one poll() sleeps on, so the wait is cut into slices
    // after each of which the clock is read again.
    constexpr double sliceSeconds = 0.05;
    Display* d = display_->get();
    // The deadline is in seconds on the injected clock: a 500 ms timeout at clock 10.0 gives 10.5.
    const double deadline = clock_() + std::chrono::duration<double>(timeout).count();
    // Requests made just before, such as a conversion or a property change, must reach the server
    // before waiting for their answer.
    if (!display_->lost()) XFlush(d);
    for (;;) {
        while (!display_->lost() && XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            // The matching event is returned unhandled; every other event is handled, so the
            // selection is still served while waiting.
            if (match(event)) return event;
            handle(event);
        }
        const double left = deadline - clock_();
        if (left <= 0 || display_->lost()) return std::nullopt;
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        // With 0.12 s left the slice is 0.05 s, so 50 ms; with 0.0031 s left, ceil(3.1) gives 4
        // ms.
        poll(&fd, 1, static_cast<int>(std::ceil(std::min(left, sliceSeconds) * 1000)));
    }
}

unsigned long SelectionConnection::serverTime(std::chrono::milliseconds timeout) {
    // Appending zero bytes leaves the property's value as it was, but the server still sends a
    // PropertyNotify carrying its own timestamp.
    const Atom stamp = atom("_TELLWICK_TIMESTAMP");
    if (!display_->lost())
        XChangeProperty(display_->get(), window_, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
    const auto event = pumpUntil(
        [&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == window_ && e.xproperty.atom == stamp;
        },
        timeout);
    // CurrentTime when no such event came within the timeout.
    return event ? event->xproperty.time : CurrentTime;
}

}  // namespace tellwick
