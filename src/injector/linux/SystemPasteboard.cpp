#include "injector/linux/SystemPasteboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <future>
#include <set>
#include <vector>

#include "foundation/Log.h"

namespace tellwick {

namespace {

// Targets that describe a selection rather than hold its contents.
bool isMetaTarget(const std::string& name) {
    static const std::set<std::string> meta{
        "TARGETS", "TIMESTAMP",        "MULTIPLE",        "SAVE_TARGETS",
        "DELETE",  "INSERT_SELECTION", "INSERT_PROPERTY", "_GTK_TEXT_BUFFER_CONTENTS"};
    return meta.contains(name);
}

}  // namespace

SystemPasteboard::SystemPasteboard() : SystemPasteboard(Options{}) {}

SystemPasteboard::SystemPasteboard(Options options)
    : options_(std::move(options)), display_(X11Display::open()) {
    if (!display_) {
        Log::injector().error("XOpenDisplay returned NULL for the clipboard");
        return;
    }
    Display* d = display_->get();
    window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(d, window_, PropertyChangeMask);
    int error = 0;
    if (XFixesQueryExtension(d, &xfixesEvent_, &error)) {
        XFixesSelectSelectionInput(d, window_, atom(options_.selection.c_str()),
                                   XFixesSetSelectionOwnerNotifyMask |
                                       XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
    } else {
        Log::injector().error("XFixesQueryExtension returned false; clipboard changes go unseen");
    }
    display_->syncSucceeded();
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    running_ = wakeFd_ >= 0;
    if (running_) loop_.post([this](std::stop_token stop) { pump(stop); });
}

SystemPasteboard::~SystemPasteboard() {
    stop();
    if (wakeFd_ >= 0) close(wakeFd_);
    if (display_ && window_ && !display_->lost()) XDestroyWindow(display_->get(), window_);
}

void SystemPasteboard::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
}

unsigned long SystemPasteboard::atom(const char* name) {
    if (display_->lost()) return None;
    return XInternAtom(display_->get(), name, False);
}

// Serves requests for our contents until a call is queued (it wakes the wait), then queues itself
// behind that call.
void SystemPasteboard::pump(std::stop_token stop) {
    // A lost server connection ends the serving: its socket would wake the wait for ever.
    if (stop.stop_requested() || display_->lost()) return;
    std::stop_callback stopping(stop, [this] { wake(); });
    Display* d = display_->get();
    pumpPending();
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    while (!stop.stop_requested() && !display_->lost() && XPending(d) == 0 && !display_->lost() &&
           poll(fds, 2, -1) >= 0 && !(fds[1].revents & POLLIN)) {
        pumpPending();
    }
    std::uint64_t drained = 0;
    [[maybe_unused]] auto n = read(wakeFd_, &drained, sizeof drained);
    pumpPending();
    loop_.post([this](std::stop_token next) { pump(next); });
}

void SystemPasteboard::onLoop(const std::function<void()>& work) {
    if (!running_ || display_->lost()) return;
    auto done = loop_.submit([&](std::stop_token) {
        if (!display_->lost()) work();
    });
    wake();
    try {
        done.get();
    } catch (const std::future_error&) {
        // Dropped while the clipboard shuts down.
    }
}

void SystemPasteboard::stop() {
    if (running_.exchange(false)) {
        // A call queued behind this one is dropped when the loop stops below.
        auto done = loop_.submit([this](std::stop_token) {
            if (display_->lost()) return;
            handOver();
            // Nobody serves it from now on: a paster asking would wait for an answer never sent.
            letGo();
        });
        wake();
        try {
            done.get();
        } catch (const std::future_error&) {
        }
    }
    loop_.stop();
}

void SystemPasteboard::pumpPending() {
    Display* d = display_->get();
    while (!display_->lost() && XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        handle(event);
    }
}

std::optional<XEvent> SystemPasteboard::pumpUntil(const std::function<bool(const XEvent&)>& match,
                                                  std::chrono::milliseconds timeout) {
    // The injected clock need not be the one poll() sleeps on, so the wait is cut into slices
    // after each of which the clock is read again.
    constexpr double sliceSeconds = 0.05;
    Display* d = display_->get();
    const double deadline = options_.clock() + std::chrono::duration<double>(timeout).count();
    if (!display_->lost()) XFlush(d);
    for (;;) {
        while (!display_->lost() && XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            if (match(event)) return event;
            handle(event);
        }
        const double left = deadline - options_.clock();
        if (left <= 0 || display_->lost()) return std::nullopt;
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(std::ceil(std::min(left, sliceSeconds) * 1000)));
    }
}

void SystemPasteboard::handle(const XEvent& event) {
    if (xfixesEvent_ && event.type == xfixesEvent_ + XFixesSelectionNotify) {
        changes_.fetch_add(1);
        return;
    }
    switch (event.type) {
        case SelectionRequest:
            serve(event);
            break;
        case SelectionClear:
            if (event.xselectionclear.selection == atom(options_.selection.c_str())) {
                owning_ = false;
                owned_.clear();
            }
            break;
        default:
            break;
    }
}

void SystemPasteboard::serve(const XEvent& event) {
    const XSelectionRequestEvent& request = event.xselectionrequest;
    Display* d = display_->get();
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = d;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    const Atom property = request.property != None ? request.property : request.target;
    const bool ours =
        owning_ && request.selection == atom(options_.selection.c_str()) &&
        (request.time == CurrentTime || ownedSince_ == CurrentTime || request.time >= ownedSince_);
    // MULTIPLE names its pairs in a property, so it never goes without one.
    const bool converted =
        ours && (request.target == atom("MULTIPLE")
                     ? request.property != None && convertMultiple(request.requestor, property)
                     : convert(request.requestor, request.target, property));
    if (converted) reply.property = property;
    XSendEvent(d, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    display_->syncSucceeded();
    // A paster asking only for the list of types is still in the middle of its paste (Chromium
    // asks for TARGETS between its two reads of the text): every request counts.
    if (ours) requests_.fetch_add(1);
}

bool SystemPasteboard::convert(Window requestor, Atom target, Atom property) {
    Display* d = display_->get();
    std::unique_ptr<char, X11Free> name(XGetAtomName(d, target));
    const std::string targetName = name ? name.get() : "";
    if (targetName == "TARGETS") {
        std::vector<Atom> targets{atom("TARGETS"), atom("TIMESTAMP"), atom("MULTIPLE")};
        for (const auto& [t, bytes] : owned_) targets.push_back(atom(t.c_str()));
        XChangeProperty(d, requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(targets.data()), static_cast<int>(targets.size()));
        return true;
    }
    if (targetName == "TIMESTAMP") {
        long time = static_cast<long>(ownedSince_);
        XChangeProperty(d, requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&time), 1);
        return true;
    }
    // Beyond one request the contents would need the INCR protocol, which is not served here.
    const long maxBytes = std::max(XExtendedMaxRequestSize(d), XMaxRequestSize(d)) * 4 - 256;
    const auto found = owned_.find(targetName);
    if (found == owned_.end() || static_cast<long>(found->second.bytes.size()) > maxBytes) return false;
    XChangeProperty(d, requestor, property, atom(found->second.type.c_str()), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(found->second.bytes.data()),
                    static_cast<int>(found->second.bytes.size()));
    return true;
}

// The requestor's property holds (target, property) pairs; each is converted in turn, and a pair
// we cannot convert gets None for its property, written back for the requestor to see.
bool SystemPasteboard::convertMultiple(Window requestor, Atom property) {
    Display* d = display_->get();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* raw = nullptr;
    const int status = XGetWindowProperty(d, requestor, property, 0, LONG_MAX / 4, False, AnyPropertyType,
                                          &type, &format, &count, &after, &raw);
    std::unique_ptr<unsigned char, X11Free> data(raw);
    if (status != Success || !display_->syncSucceeded() || format != 32 || count % 2 != 0) return false;
    std::vector<Atom> pairs(reinterpret_cast<const long*>(data.get()),
                            reinterpret_cast<const long*>(data.get()) + count);
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
        if (pairs[i + 1] == None || !convert(requestor, pairs[i], pairs[i + 1])) pairs[i + 1] = None;
    }
    XChangeProperty(d, requestor, property, type, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(pairs.data()), static_cast<int>(pairs.size()));
    return true;
}

unsigned long SystemPasteboard::serverTime() {
    Display* d = display_->get();
    const Atom stamp = atom("_TELLWICK_TIMESTAMP");
    XChangeProperty(d, window_, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
    const auto event = pumpUntil(
        [&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == window_ && e.xproperty.atom == stamp;
        },
        options_.replyTimeout);
    return event ? event->xproperty.time : CurrentTime;
}

void SystemPasteboard::own(Contents contents) {
    Display* d = display_->get();
    const Atom clipboard = atom(options_.selection.c_str());
    const auto before = changes_.load();
    owned_ = std::move(contents);
    ownedSince_ = serverTime();
    XSetSelectionOwner(d, clipboard, window_, ownedSince_);
    owning_ = display_->syncSucceeded() && XGetSelectionOwner(d, clipboard) == window_;
    if (!owning_) {
        Log::injector().error("XSetSelectionOwner did not make us the {} owner", options_.selection);
        return;
    }
    // Our own change is counted before the caller reads the count.
    if (xfixesEvent_) {
        pumpUntil(
            [&](const XEvent& e) {
                if (e.type != xfixesEvent_ + XFixesSelectionNotify) return false;
                handle(e);
                return changes_.load() != before &&
                       reinterpret_cast<const XFixesSelectionNotifyEvent&>(e).owner == window_;
            },
            options_.replyTimeout);
    }
}

std::optional<std::string> SystemPasteboard::readProperty(Atom property, Atom* type, int* format) {
    Display* d = display_->get();
    unsigned long count = 0, after = 0;
    unsigned char* raw = nullptr;
    const int status = XGetWindowProperty(d, window_, property, 0, LONG_MAX / 4, True, AnyPropertyType, type,
                                          format, &count, &after, &raw);
    std::unique_ptr<unsigned char, X11Free> data(raw);
    if (status != Success || !display_->syncSucceeded()) return std::nullopt;
    if (*format == 8) return std::string(reinterpret_cast<char*>(data.get()), count);
    if (*format == 32) {
        std::string packed;
        const auto* items = reinterpret_cast<const long*>(data.get());
        for (unsigned long i = 0; i < count; ++i) {
            const auto value = static_cast<std::uint32_t>(items[i]);
            packed.append(reinterpret_cast<const char*>(&value), sizeof value);
        }
        return packed;
    }
    return std::string();
}

std::optional<std::string> SystemPasteboard::fetch(Atom target, Atom* type) {
    Display* d = display_->get();
    const Atom property = atom("_TELLWICK_SELECTION");
    XConvertSelection(d, atom(options_.selection.c_str()), target, property, window_, CurrentTime);
    const auto reply = pumpUntil(
        [&](const XEvent& e) {
            return e.type == SelectionNotify && e.xselection.requestor == window_ &&
                   e.xselection.target == target;
        },
        options_.replyTimeout);
    if (!reply || reply->xselection.property == None) return std::nullopt;
    int format = 0;
    auto bytes = readProperty(property, type, &format);
    if (!bytes || *type != atom("INCR"))
        return format == 8 || target == atom("TARGETS") ? bytes : std::nullopt;

    // Large contents come in pieces: each deletion of the property asks for the next one.
    std::string whole;
    for (;;) {
        const auto piece = pumpUntil(
            [&](const XEvent& e) {
                return e.type == PropertyNotify && e.xproperty.window == window_ &&
                       e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
            },
            options_.replyTimeout);
        if (!piece) return std::nullopt;
        auto chunk = readProperty(property, type, &format);
        if (!chunk) return std::nullopt;
        if (chunk->empty()) return whole;
        whole += *chunk;
    }
}

std::optional<PasteboardSnapshot> SystemPasteboard::snapshot() {
    std::optional<PasteboardSnapshot> result;
    onLoop([&] {
        Display* d = display_->get();
        const Window owner = XGetSelectionOwner(d, atom(options_.selection.c_str()));
        Contents item;
        if (owner == window_) {
            item = owned_;
        } else if (owner != None) {
            Atom type = None;
            const auto targets = fetch(atom("TARGETS"), &type);
            if (!targets) return;
            std::vector<Atom> atoms(targets->size() / 4);
            for (std::size_t i = 0; i < atoms.size(); ++i) {
                std::uint32_t value = 0;
                std::memcpy(&value, targets->data() + 4 * i, 4);
                atoms[i] = value;
            }
            for (const Atom target : atoms) {
                std::unique_ptr<char, X11Free> name(XGetAtomName(d, target));
                if (!display_->syncSucceeded() || !name || isMetaTarget(name.get())) continue;
                if (auto bytes = fetch(target, &type)) {
                    std::unique_ptr<char, X11Free> typeName(type != None ? XGetAtomName(d, type) : nullptr);
                    display_->syncSucceeded();
                    item[name.get()] = Served{std::move(*bytes), typeName ? typeName.get() : name.get()};
                }
            }
        }
        pumpPending();
        PasteboardSnapshot snapshot;
        if (owner != None) {
            std::map<std::string, std::string> bytes;
            for (auto& [target, served] : item) {
                bytes[target] = std::move(served.bytes);
                snapshot.servedAs[target] = std::move(served.type);
            }
            snapshot.items.push_back(std::move(bytes));
        }
        snapshot.changeCount = changes_.load();
        result = std::move(snapshot);
    });
    return result;
}

void SystemPasteboard::writeString(const std::string& text) {
    // Plain-text aliases are typed as UTF-8.
    onLoop([&] {
        own({{"UTF8_STRING", {text, "UTF8_STRING"}},
             {"TEXT", {text, "UTF8_STRING"}},
             {"text/plain;charset=utf-8", {text, "UTF8_STRING"}}});
    });
}

void SystemPasteboard::restore(const PasteboardSnapshot& snapshot) {
    onLoop([&] {
        Contents merged;  // X11 has one clipboard item: later items add their types
        for (const auto& item : snapshot.items) {
            for (const auto& [target, bytes] : item) {
                const auto servedAs = snapshot.servedAs.find(target);
                merged[target] =
                    Served{bytes, servedAs != snapshot.servedAs.end() ? servedAs->second : target};
            }
        }
        if (!merged.empty()) {
            own(std::move(merged));
            return;
        }
        letGo();
    });
}

std::int64_t SystemPasteboard::changeCount() {
    onLoop([&] {
        display_->syncSucceeded();
        pumpPending();
    });
    return changes_.load();
}

void SystemPasteboard::handOver() {
    if (!owning_ || owned_.empty() || options_.selection != "CLIPBOARD") return;
    Display* d = display_->get();
    const Atom manager = atom("CLIPBOARD_MANAGER");
    if (XGetSelectionOwner(d, manager) == None) {
        Log::injector().info("no clipboard manager runs: the clipboard Tellwick serves ends with it");
        return;
    }
    // The manager fetches the targets listed here, while this loop goes on serving them.
    std::vector<Atom> targets;
    for (const auto& [target, served] : owned_) targets.push_back(atom(target.c_str()));
    const Atom property = atom("_TELLWICK_SAVE_TARGETS");
    const Atom saveTargets = atom("SAVE_TARGETS");
    const unsigned long time = serverTime();
    XChangeProperty(d, window_, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(targets.data()), static_cast<int>(targets.size()));
    XConvertSelection(d, manager, saveTargets, property, window_, time);
    const auto reply = pumpUntil(
        [&](const XEvent& e) {
            return e.type == SelectionNotify && e.xselection.requestor == window_ &&
                   e.xselection.selection == manager && e.xselection.target == saveTargets;
        },
        options_.handOverTimeout);
    if (!reply)
        Log::injector().error("the clipboard manager did not take the clipboard within {} ms",
                              options_.handOverTimeout.count());
    else if (reply->xselection.property == None)
        Log::injector().error("the clipboard manager refused the clipboard");
    else
        Log::injector().info("handed the clipboard to the clipboard manager");
}

// Gives up the selection while it is still ours. Stamped with the time we took it, the request
// is ignored by the server once another client (the clipboard manager) has taken it since.
void SystemPasteboard::letGo() {
    owned_.clear();
    if (!owning_) return;
    owning_ = false;
    Display* d = display_->get();
    const Atom selection = atom(options_.selection.c_str());
    if (XGetSelectionOwner(d, selection) == window_) XSetSelectionOwner(d, selection, None, ownedSince_);
    display_->syncSucceeded();
}

std::int64_t SystemPasteboard::requestCount() {
    onLoop([&] { pumpPending(); });
    return requests_.load();
}

}  // namespace tellwick
