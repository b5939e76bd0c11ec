/*
 * Carries out _NET_WM_PING against the active top-level window. pingableActiveWindow finds the
 * active window and checks that WM_PROTOCOLS lists the ping atom. ping sends the ClientMessage and
 * waits for its echo on the root window. The root's event mask is widened only for the wait and
 * restored afterwards, and the structure events it let in are thrown away.
 */
#include "injector/X11WindowPing.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <memory>

#include "injector/X11ActiveWindow.h"

namespace tellwick {

std::optional<unsigned long> X11WindowPing::pingableActiveWindow(X11Display& display) {
    const auto active = X11ActiveWindow::query(display);
    // A window id of 0 counts as no active window.
    if (!active || !active->window) return std::nullopt;
    Display* d = display.get();
    Atom* raw = nullptr;
    int count = 0;
    const Status status = XGetWMProtocols(d, active->window, &raw, &count);
    // The list is owned before the status check, so it is freed on every path.
    std::unique_ptr<Atom, X11Free> protocols(raw);
    // A window destroyed in between raises BadWindow, which is collected here instead of ending
    // the process.
    if (!display.syncSucceeded() || !status) return std::nullopt;
    const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
    for (int i = 0; i < count; ++i) {
        if (protocols.get()[i] == ping) return active->window;
    }
    return std::nullopt;
}

bool X11WindowPing::ping(X11Display& display, unsigned long window, std::chrono::milliseconds timeout) {
    Display* d = display.get();
    const Window root = DefaultRootWindow(d);
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
    // The answer goes to the root window, to the clients that listen there for changes of its
    // children (GTK sends it so) or of the root itself (Qt sends it so).
    constexpr long answerMasks = SubstructureNotifyMask | StructureNotifyMask;
    XWindowAttributes attributes{};
    // The current mask is needed both to add to and to restore; if it cannot be read, no ping is
    // sent.
    if (!XGetWindowAttributes(d, root, &attributes)) return false;
    XSelectInput(d, root, attributes.your_event_mask | answerMasks);

    // Steady-clock ticks masked to 31 bits give a positive long on any platform. The token tells
    // this ping's echo from late echoes of earlier pings.
    const auto token =
        static_cast<long>(std::chrono::steady_clock::now().time_since_epoch().count() & 0x7fffffff);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(ping);
    // l[0] carries the ping atom, l[1] a timestamp and l[2] the window. Sent to the window itself
    // with an empty mask, the event goes to the client that created it.
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = static_cast<long>(window);
    event.xclient.data.l[3] = token;
    XSendEvent(d, window, False, NoEventMask, &event);
    XFlush(d);

    struct Expected {
        Window root;
        Atom protocols;
        long ping;
        long window;
        long token;
    } expected{root, protocols, static_cast<long>(ping), static_cast<long>(window), token};
    // Matches only the echo: a client message on the root keeping this ping's atom, window and
    // token. Other events stay queued.
    const auto isAnswer = [](Display*, XEvent* e, XPointer arg) -> Bool {
        const auto& x = *reinterpret_cast<Expected*>(arg);
        return e->type == ClientMessage && e->xclient.window == x.root &&
               e->xclient.message_type == x.protocols && e->xclient.data.l[0] == x.ping &&
               e->xclient.data.l[2] == x.window && e->xclient.data.l[3] == x.token;
    };
    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!answered) {
        XEvent reply;
        // XCheckIfEvent does not block; it removes the matching event alone.
        if (XCheckIfEvent(d, &reply, isAnswer, reinterpret_cast<XPointer>(&expected))) {
            answered = true;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        // Waits at most 50 ms for data before checking again. A 120 ms timeout, for example, waits
        // roughly 50, 50 and 20 ms.
        poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
    }
    // The mask is put back whether or not an answer came.
    XSelectInput(d, root, attributes.your_event_mask);
    // What the wider mask brought in is of no use here.
    XSync(d, False);
    XEvent discarded;
    while (XCheckWindowEvent(d, root, answerMasks, &discarded)) {
    }
    return answered;
}

}  // namespace tellwick
