#include "injector/linux/X11WindowPing.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace tellwick {

namespace {
// The answer goes to the root window, to the clients that listen there for changes of its
// children (GTK sends it so) or of the root itself (Qt sends it so).
constexpr long answerMasks = SubstructureNotifyMask | StructureNotifyMask;
}  // namespace

bool X11WindowPing::answersPings(X11Display& display, unsigned long window) {
    if (!window) return false;
    Display* d = display.get();
    Atom* raw = nullptr;
    int count = 0;
    const Status status = XGetWMProtocols(d, window, &raw, &count);
    std::unique_ptr<Atom, X11Free> protocols(raw);
    if (!display.syncSucceeded() || !status) return false;
    const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
    for (int i = 0; i < count; ++i) {
        if (protocols.get()[i] == ping) return true;
    }
    return false;
}

X11WindowPing::X11WindowPing(X11Display& display, unsigned long window) : display_(display), window_(window) {
    Display* d = display_.get();
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(d, DefaultRootWindow(d), &attributes)) rootMask_ = attributes.your_event_mask;
    XSelectInput(d, DefaultRootWindow(d), rootMask_ | answerMasks);
}

X11WindowPing::~X11WindowPing() {
    Display* d = display_.get();
    XSelectInput(d, DefaultRootWindow(d), rootMask_);
    display_.syncSucceeded();
    discardRootEvents();
}

// What the wider mask brings in, and answers to earlier pings, are of no use.
void X11WindowPing::discardRootEvents() {
    Display* d = display_.get();
    XEvent discarded;
    while (XCheckWindowEvent(d, DefaultRootWindow(d), answerMasks, &discarded)) {
    }
    while (XCheckTypedWindowEvent(d, DefaultRootWindow(d), ClientMessage, &discarded)) {
    }
}

X11WindowPing::Answer X11WindowPing::send() {
    if (gone_) return Answer::gone;
    Display* d = display_.get();
    const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
    ++token_;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(ping);
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = static_cast<long>(window_);
    event.xclient.data.l[3] = token_;
    XSendEvent(d, window_, False, NoEventMask, &event);
    // The only way a send fails is a window that no longer exists: nobody is left to read keys.
    if (!display_.syncSucceeded()) {
        gone_ = true;
        return Answer::gone;
    }
    return Answer::pending;
}

X11WindowPing::Answer X11WindowPing::poll() {
    if (gone_) return Answer::gone;
    Display* d = display_.get();
    struct Expected {
        Window root;
        Atom protocols;
        long ping;
        long window;
        long token;
    } expected{DefaultRootWindow(d), XInternAtom(d, "WM_PROTOCOLS", False),
               static_cast<long>(XInternAtom(d, "_NET_WM_PING", False)), static_cast<long>(window_), token_};
    const auto isAnswer = [](Display*, XEvent* e, XPointer arg) -> Bool {
        const auto& x = *reinterpret_cast<Expected*>(arg);
        return e->type == ClientMessage && e->xclient.window == x.root &&
               e->xclient.message_type == x.protocols && e->xclient.data.l[0] == x.ping &&
               e->xclient.data.l[2] == x.window && e->xclient.data.l[3] == x.token;
    };
    XSync(d, False);
    // Each check reads whatever has arrived meanwhile, so the answer can come in while the root's
    // messages are drained: every one is looked at before it is dropped. Checking first and then
    // discarding the rest threw such an answer away, and the ping seemed unanswered for good.
    bool answered = false;
    XEvent message;
    while (XCheckTypedWindowEvent(d, DefaultRootWindow(d), ClientMessage, &message)) {
        if (isAnswer(d, &message, reinterpret_cast<XPointer>(&expected))) answered = true;
    }
    XEvent discarded;
    while (XCheckWindowEvent(d, DefaultRootWindow(d), answerMasks, &discarded)) {
    }
    return answered ? Answer::answered : Answer::pending;
}

}  // namespace tellwick
