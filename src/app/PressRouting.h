#pragma once

#include <memory>

#include "app/AppComponents.h"
#include "app/AppEnvironment.h"
#include "app/Dictation.h"
#include "app/HeldAudio.h"
#include "hotkey/HotkeyActivation.h"
#include "hotkey/HotkeyEvent.h"

namespace tellwick {

// The hotkey's presses, from the key to the capture's start and end: a press is refused while
// signed out, otherwise the hold/tap latch decides when capture starts and stops, and each start
// makes a new `Dictation`. A press before the stored session has been read (a keyring may be
// asking for its password) is held: it captures, its audio waits, and once the sign-in state is
// known it goes on to recognition or ends as a refused press. Confined to the main thread.
class PressRouting {
  public:
    // `env` and `components` outlive this.
    PressRouting(AppEnvironment& env, const AppComponents& components);
    PressRouting(const PressRouting&) = delete;
    PressRouting& operator=(const PressRouting&) = delete;

    void handleHotkeyEvent(const HotkeyEvent& event);
    void stopCapture();
    void applyTerminalHeal();
    void applyActivationMode(HotkeyActivationMode mode);
    // Recognition or the microphone ended the session: the latch and capture heal as at its end.
    void endSession();

    // From now until signInKnown, a press captures instead of being refused as signed out.
    void restoreStarted();
    // The sign-in state is known: a dictation begun before it goes on to recognition, or ends
    // unsent as a refused press.
    void signInKnown(bool signedIn);
    // The dictation that waited for the sign-in state ends before it was known; what it held is dropped.
    void stopAwaitingSignIn();

    // The indicator preference changed in the settings window.
    void reloadIndicatorPreference();

    // The way from the audio thread to recognition, held while a press waits for the sign-in state.
    const std::shared_ptr<HeldAudio>& heldAudio() const { return heldAudio_; }
    // The current dictation, if any.
    Dictation* dictation() const { return dictation_.get(); }
    bool sessionActive() const { return sessionActive_; }
    // Between restoreStarted and signInKnown: whether anyone is signed in is not known yet.
    bool restoringSession() const { return restoringSession_; }
    bool hotkeyCapturing() const { return hotkeyCapturing_; }
    HotkeyActivationMode activationMode() const { return activation_.mode(); }

  private:
    void startSession();
    void refuseSignedOut();

    AppEnvironment& env_;
    const AppComponents& components_;

    // From launch until the sign-in state is first known (the stored session read, however long a
    // keyring takes): a press then starts capturing instead of being refused as signed out.
    bool restoringSession_ = false;
    // The current dictation began while restoringSession_: its audio is held until the state is known.
    bool awaitingSignIn_ = false;
    const std::shared_ptr<HeldAudio> heldAudio_ = std::make_shared<HeldAudio>();
    HotkeyActivation activation_;
    bool indicatorShowsTranscript_;
    bool sessionActive_ = false;
    bool hotkeyCapturing_ = false;
    // The current dictation; replacing it leaves the last one's late results nowhere to land.
    std::unique_ptr<Dictation> dictation_;
};

}  // namespace tellwick
