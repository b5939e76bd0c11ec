#include "injector/linux/FocusedFieldFinder.h"

#include <chrono>
#include <optional>
#include <stop_token>

#include "injector/linux/AtspiCalls.h"
#include "injector/linux/AtspiConnections.h"
#include "injector/linux/X11ActiveWindow.h"
#include "x11/X11Display.h"

namespace tellwick {

using AtspiCalls::forEachChild;
using AtspiCalls::hasState;

namespace {

// How long a window met for the first time is given to publish its content: Chromium's page
// appears within about 0.3 s of the question.
constexpr std::chrono::milliseconds contentPoll{50};
constexpr int contentPolls = 12;

// A focused object is where text goes only when it takes text: editable, or of a role that holds
// typed text. A focused document or container is not a field, whatever text interface it has.
bool takesText(AtspiAccessible* object) {
    if (hasState(object, ATSPI_STATE_EDITABLE)) return true;
    AtspiCalls::Error error;
    switch (atspi_accessible_get_role(object, error.out())) {
        case ATSPI_ROLE_TEXT:
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_EDITBAR:
        case ATSPI_ROLE_TERMINAL:
            return !error.failed();
        default:
            return false;
    }
}

// The focused field under `node`; `focusSeen` tells whether a focused object was met at all.
GRef<AtspiAccessible> focusedIn(AtspiAccessible* node, int depth, int& budget, bool& focusSeen) {
    if (!node || depth > 40 || --budget < 0) return nullptr;
    if (hasState(node, ATSPI_STATE_DEFUNCT)) return nullptr;
    // Only one object has the focus: a focused one that takes no text means there is no field.
    if (depth > 0 && hasState(node, ATSPI_STATE_FOCUSED)) {
        focusSeen = true;
        if (!takesText(node)) {
            budget = -1;
            return nullptr;
        }
        return GRef<AtspiAccessible>(g_object_ref(node));
    }
    GRef<AtspiAccessible> found;
    forEachChild(node, [&](AtspiAccessible* child) {
        found = focusedIn(child, depth + 1, budget, focusSeen);
        return !found && budget >= 0;
    });
    return found;
}

}  // namespace

// What one look through the active application found.
struct FocusedFieldFinder::Look {
    GRef<AtspiAccessible> field;
    // A window was met for the first time: asked about just now, it may publish its content in
    // a moment.
    bool metNewWindow = false;
    // Some object had the focus, a field or not.
    bool focusSeen = false;
};

FocusedFieldFinder::FocusedFieldFinder(AtspiConnections& connections, X11Display* display,
                                       std::shared_ptr<Sleeper> sleeper)
    : connections_(connections), display_(display), sleeper_(std::move(sleeper)) {}

GRef<AtspiAccessible> FocusedFieldFinder::find() {
    if (!connections_.ready()) return nullptr;
    auto found = look();
    for (int i = 0; !found.field && found.metNewWindow && !found.focusSeen && i < contentPolls; ++i) {
        sleeper_->sleepFor(contentPoll, std::stop_token{});
        auto again = look();
        found.field = std::move(again.field);
        found.focusSeen = again.focusSeen;
    }
    return std::move(found.field);
}

FocusedFieldFinder::Look FocusedFieldFinder::look() {
    connections_.dispatchPending();
    Look result;
    std::optional<pid_t> activePid;
    if (display_) {
        if (auto active = X11ActiveWindow::query(*display_)) activePid = active->pid;
    }
    GRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return result;
    forEachChild(desktop.get(), [&](AtspiAccessible* app) {
        connections_.adopt(app);
        if (activePid) {
            AtspiCalls::Error pidError;
            if (static_cast<pid_t>(atspi_accessible_get_process_id(app, pidError.out())) != *activePid)
                return true;
        }
        return forEachChild(app, [&](AtspiAccessible* window) {
            if (wake_.meet(window)) result.metNewWindow = true;
            if (!hasState(window, ATSPI_STATE_ACTIVE)) return true;
            int budget = 5000;
            result.field = focusedIn(window, 1, budget, result.focusSeen);
            return !result.field;
        });
    });
    return result;
}

}  // namespace tellwick
