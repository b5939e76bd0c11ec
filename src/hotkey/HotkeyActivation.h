#pragma once

#include "foundation/HotkeyActivationMode.h"
#include "hotkey/ActivationCommand.h"
#include "hotkey/HotkeyEvent.h"

namespace tellwick {

// Turns hotkey events into start and stop commands under the chosen activation mode. A plain
// value: no clock, no threads; the elapsed time is the difference of the events' timestamps.
class HotkeyActivation {
  public:
    // What the shell must do to a tap-to-toggle machine when the recognition session ends by
    // itself (the server finished or failed) rather than by the user's key.
    struct TerminalHeal {
        // A capture that is still running must be stopped.
        bool stopCapture;
        // The machine must go back to idle so the next press starts a new session.
        bool resetLatch;

        static TerminalHeal forSessionEnd(bool capturing, HotkeyActivationMode mode);

        bool operator==(const TerminalHeal&) const = default;
    };

    static constexpr double defaultHoldThreshold = 0.3;

    explicit HotkeyActivation(HotkeyActivationMode mode, double holdThreshold = defaultHoldThreshold)
        : mode_(mode), holdThreshold_(holdThreshold) {}

    HotkeyActivationMode mode() const { return mode_; }
    double holdThreshold() const { return holdThreshold_; }

    ActivationCommand handle(const HotkeyEvent& event);
    // Back to idle; mode and threshold stay.
    void reset() { state_ = State::idle; }

  private:
    enum class State {
        // Dictation was started by a press that is still down; downAt_ holds its time.
        heldFromStart,
        idle,
        // A short tap started dictation; it runs with the key up.
        latched,
        // The press that stopped a latched dictation is still down.
        stoppingAwaitingRelease,
    };

    ActivationCommand handleTapToToggle(const HotkeyEvent& event);

    HotkeyActivationMode mode_;
    double holdThreshold_;
    State state_ = State::idle;
    double downAt_ = 0;
};

}  // namespace tellwick
