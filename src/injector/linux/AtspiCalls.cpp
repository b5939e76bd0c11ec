/*
 * Thin wrappers over libatspi calls. TimeoutBefore narrows libatspi's process-wide call timeout
 * each time it is checked and puts callTimeout back when it ends. The readers of states, children
 * and text turn a failed call into false or nothing rather than an error.
 */
#include "injector/linux/AtspiCalls.h"

#include <algorithm>

namespace tellwick::AtspiCalls {

void setTimeout(std::chrono::milliseconds call) {
    atspi_set_timeout(static_cast<int>(call.count()), static_cast<int>(startupTimeout.count()));
}

// Checking at once narrows the timeout before the first call made while this object lives.
TimeoutBefore::TimeoutBefore(std::chrono::steady_clock::time_point deadline) : deadline_(deadline) {
    passed();
}

TimeoutBefore::~TimeoutBefore() {
    setTimeout(callTimeout);
}

// Rounds up, so 0.4 ms left counts as 1 ms rather than as passed; with 2500 ms left each call
// still waits at most 1000 ms.
bool TimeoutBefore::passed() const {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero()) return true;
    setTimeout(std::min(left, callTimeout));
    return false;
}

bool hasState(AtspiAccessible* object, AtspiStateType state) {
    GRef<AtspiStateSet> states(atspi_accessible_get_state_set(object));
    return states && atspi_state_set_contains(states.get(), state);
}

bool forEachChild(AtspiAccessible* node, const std::function<bool(AtspiAccessible*)>& visit) {
    Error error;
    const int count = atspi_accessible_get_child_count(node, error.out());
    // A failed count ends the loop before any child is visited; a child that cannot be fetched is
    // skipped and does not stop the walk.
    for (int i = 0; !error.failed() && i < count; ++i) {
        Error childError;
        GRef<AtspiAccessible> child(atspi_accessible_get_child_at_index(node, i, childError.out()));
        if (child && !visit(child.get())) return false;
    }
    return true;
}

std::optional<std::string> textOf(AtspiText* text) {
    Error error;
    std::unique_ptr<gchar, GFree> value(atspi_text_get_text(text, 0, -1, error.out()));
    if (error.failed() || !value) return std::nullopt;
    return std::string(value.get());
}

}  // namespace tellwick::AtspiCalls
