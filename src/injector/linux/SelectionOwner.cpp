#include "injector/linux/SelectionOwner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "foundation/Log.h"

namespace tellwick {

void SelectionOwner::handle(const XEvent& event) {
    switch (event.type) {
        case SelectionRequest:
            serve(event);
            break;
        case SelectionClear:
            if (event.xselectionclear.selection == connection_.atom(connection_.selection().c_str())) {
                owning_ = false;
                owned_.clear();
            }
            break;
        default:
            break;
    }
}

void SelectionOwner::serve(const XEvent& event) {
    const XSelectionRequestEvent& request = event.xselectionrequest;
    Display* d = connection_.display().get();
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
        owning_ && request.selection == connection_.atom(connection_.selection().c_str()) &&
        (request.time == CurrentTime || ownedSince_ == CurrentTime || request.time >= ownedSince_);
    // MULTIPLE names its pairs in a property, so it never goes without one.
    const bool converted =
        ours && (request.target == connection_.atom("MULTIPLE")
                     ? request.property != None && convertMultiple(request.requestor, property)
                     : convert(request.requestor, request.target, property));
    if (converted) reply.property = property;
    XSendEvent(d, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    connection_.display().syncSucceeded();
    // A paster asking only for the list of types is still in the middle of its paste (Chromium
    // asks for TARGETS between its two reads of the text): every request counts.
    if (ours) requests_.fetch_add(1);
}

bool SelectionOwner::convert(Window requestor, Atom target, Atom property) {
    Display* d = connection_.display().get();
    std::unique_ptr<char, X11Free> name(XGetAtomName(d, target));
    const std::string targetName = name ? name.get() : "";
    if (targetName == "TARGETS") {
        std::vector<Atom> targets{connection_.atom("TARGETS"), connection_.atom("TIMESTAMP"),
                                  connection_.atom("MULTIPLE")};
        for (const auto& [t, bytes] : owned_) targets.push_back(connection_.atom(t.c_str()));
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
    XChangeProperty(d, requestor, property, connection_.atom(found->second.type.c_str()), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(found->second.bytes.data()),
                    static_cast<int>(found->second.bytes.size()));
    return true;
}

// The requestor's property holds (target, property) pairs; each is converted in turn, and a pair
// we cannot convert gets None for its property, written back for the requestor to see.
bool SelectionOwner::convertMultiple(Window requestor, Atom property) {
    Display* d = connection_.display().get();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* raw = nullptr;
    const int status = XGetWindowProperty(d, requestor, property, 0, LONG_MAX / 4, False, AnyPropertyType,
                                          &type, &format, &count, &after, &raw);
    std::unique_ptr<unsigned char, X11Free> data(raw);
    if (status != Success || !connection_.display().syncSucceeded() || format != 32 || count % 2 != 0)
        return false;
    std::vector<Atom> pairs(reinterpret_cast<const long*>(data.get()),
                            reinterpret_cast<const long*>(data.get()) + count);
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
        if (pairs[i + 1] == None || !convert(requestor, pairs[i], pairs[i + 1])) pairs[i + 1] = None;
    }
    XChangeProperty(d, requestor, property, type, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(pairs.data()), static_cast<int>(pairs.size()));
    return true;
}

void SelectionOwner::own(SelectionContents contents) {
    Display* d = connection_.display().get();
    const Atom selection = connection_.atom(connection_.selection().c_str());
    const Window window = connection_.window();
    const int xfixesEvent = connection_.xfixesEvent();
    const auto before = connection_.changeCount();
    owned_ = std::move(contents);
    ownedSince_ = connection_.serverTime(replyTimeout_);
    XSetSelectionOwner(d, selection, window, ownedSince_);
    owning_ = connection_.display().syncSucceeded() && XGetSelectionOwner(d, selection) == window;
    if (!owning_) {
        Log::injector().error("XSetSelectionOwner did not make us the {} owner", connection_.selection());
        return;
    }
    // Our own change is counted before the caller reads the count.
    if (xfixesEvent) {
        connection_.pumpUntil(
            [&](const XEvent& e) {
                if (e.type != xfixesEvent + XFixesSelectionNotify) return false;
                connection_.handle(e);
                return connection_.changeCount() != before &&
                       reinterpret_cast<const XFixesSelectionNotifyEvent&>(e).owner == window;
            },
            replyTimeout_);
    }
}

// Stamped with the time we took it, the request is ignored by the server once another client
// (the clipboard manager) has taken the selection since.
void SelectionOwner::letGo() {
    owned_.clear();
    if (!owning_) return;
    owning_ = false;
    Display* d = connection_.display().get();
    const Atom selection = connection_.atom(connection_.selection().c_str());
    if (XGetSelectionOwner(d, selection) == connection_.window())
        XSetSelectionOwner(d, selection, None, ownedSince_);
    connection_.display().syncSucceeded();
}

}  // namespace tellwick
