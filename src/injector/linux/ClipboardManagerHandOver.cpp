/*
 * Asks the clipboard manager to save the CLIPBOARD contents this process serves. The served
 * targets are listed in a property on our own window, SAVE_TARGETS is requested from
 * CLIPBOARD_MANAGER, and events are pumped until the manager's SelectionNotify arrives or the time
 * runs out. Only the outcome is logged; nothing is returned to the caller.
 */
#include "injector/linux/ClipboardManagerHandOver.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

#include "foundation/Log.h"

namespace tellwick {

void ClipboardManagerHandOver::handOver(const SelectionOwner& owner) {
    if (!owner.owning() || owner.contents().empty() || connection_.selection() != "CLIPBOARD") return;
    Display* d = connection_.display().get();
    const Window window = connection_.window();
    const Atom manager = connection_.atom("CLIPBOARD_MANAGER");
    if (XGetSelectionOwner(d, manager) == None) {
        Log::injector().info("no clipboard manager runs: the clipboard Tellwick serves ends with it");
        return;
    }
    // The manager fetches the targets listed here, while this loop goes on serving them.
    std::vector<Atom> targets;
    for (const auto& [target, served] : owner.contents()) targets.push_back(connection_.atom(target.c_str()));
    const Atom property = connection_.atom("_TELLWICK_SAVE_TARGETS");
    const Atom saveTargets = connection_.atom("SAVE_TARGETS");
    // The request is stamped with a time read from the server, waiting at most replyTimeout for
    // it.
    const unsigned long time = connection_.serverTime(replyTimeout_);
    XChangeProperty(d, window, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(targets.data()), static_cast<int>(targets.size()));
    XConvertSelection(d, manager, saveTargets, property, window, time);
    // Only a SelectionNotify for this window, the manager selection and SAVE_TARGETS ends the
    // wait. In that notify, a None property means the manager refused.
    const auto reply = connection_.pumpUntil(
        [&](const XEvent& e) {
            return e.type == SelectionNotify && e.xselection.requestor == window &&
                   e.xselection.selection == manager && e.xselection.target == saveTargets;
        },
        timeout_);
    if (!reply)
        Log::injector().error("the clipboard manager did not take the clipboard within {} ms",
                              timeout_.count());
    else if (reply->xselection.property == None)
        Log::injector().error("the clipboard manager refused the clipboard");
    else
        Log::injector().info("handed the clipboard to the clipboard manager");
}

}  // namespace tellwick
