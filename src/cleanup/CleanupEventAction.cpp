/*
 * Turns one cleanup event into the session's action: append a token, surface an error, or inject a
 * done event's text only when it holds more than whitespace or the empty sentinel.
 */
#include "cleanup/CleanupEventAction.h"

#include "cleanup/CleanupOutcome.h"

namespace tellwick {

// Starts as HideEmpty, so a done event whose outcome is Empty keeps that value without another
// branch.
CleanupEventAction::CleanupEventAction(const CleanupEvent& event) : value(HideEmpty{}) {
    if (const auto* token = std::get_if<CleanupEvent::Token>(&event.value)) {
        value = AppendToken{token->text};
    } else if (const auto* done = std::get_if<CleanupEvent::Done>(&event.value)) {
        const CleanupOutcome outcome(done->fullText);
        if (const auto* inject = std::get_if<CleanupOutcome::Inject>(&outcome.value))
            value = Inject{inject->text};
    } else {
        value = SurfaceError{std::get<CleanupEvent::Error>(event.value).error};
    }
}

}  // namespace tellwick
