/*
 * Translates hotkey events into start, stop or no command. Hold-to-talk maps press to start and
 * release to stop. Tap-to-toggle keeps a state: a press starts, a quick release latches capture
 * on, a slow release stops, and while latched the next press stops and its release is swallowed.
 */
#include "hotkey/HotkeyActivation.h"

namespace tellwick {

HotkeyActivation::TerminalHeal HotkeyActivation::TerminalHeal::forSessionEnd(bool capturing,
                                                                             HotkeyActivationMode mode) {
    // In hold-to-talk the user's release does the stopping.
    const bool toggle = mode == HotkeyActivationMode::tapToToggle;
    // In hold-to-talk both flags are false; in tap-to-toggle the first is true only while
    // capturing.
    return TerminalHeal{capturing && toggle, toggle};
}

ActivationCommand HotkeyActivation::handle(const HotkeyEvent& event) {
    if (mode_ == HotkeyActivationMode::tapToToggle) return handleTapToToggle(event);
    switch (event.kind) {
        case HotkeyEvent::Kind::hotkeyDown:
            return ActivationCommand::start;
        case HotkeyEvent::Kind::hotkeyUp:
            return ActivationCommand::stop;
        case HotkeyEvent::Kind::permissionLost:
        case HotkeyEvent::Kind::registrationFailed:
            return ActivationCommand::none;
    }
    return ActivationCommand::none;
}

ActivationCommand HotkeyActivation::handleTapToToggle(const HotkeyEvent& event) {
    const bool down = event.kind == HotkeyEvent::Kind::hotkeyDown;
    const bool up = event.kind == HotkeyEvent::Kind::hotkeyUp;
    if (!down && !up) return ActivationCommand::none;

    switch (state_) {
        case State::idle:
            if (!down) return ActivationCommand::none;
            state_ = State::heldFromStart;
            downAt_ = event.timestamp;
            return ActivationCommand::start;
        case State::heldFromStart:
            // A repeated press keeps the first press's time.
            if (down) return ActivationCommand::none;
            // Written as "threshold > elapsed" so that a release exactly at the threshold, and a
            // NaN elapsed time, count as a hold.
            if (holdThreshold_ > event.timestamp - downAt_) {
                // With a threshold of 0.3, a press at 10.0 and release at 10.2 give 0.3 > 0.2: a
                // tap, so capture stays on; a release at 10.5 stops instead.
                state_ = State::latched;
                return ActivationCommand::none;
            }
            state_ = State::idle;
            return ActivationCommand::stop;
        case State::latched:
            if (!down) return ActivationCommand::none;
            state_ = State::stoppingAwaitingRelease;
            return ActivationCommand::stop;
        case State::stoppingAwaitingRelease:
            // Presses here are ignored; only the stopping press's release returns to idle, so it
            // cannot start a new session.
            if (up) state_ = State::idle;
            return ActivationCommand::none;
    }
    return ActivationCommand::none;
}

}  // namespace tellwick
