#include "app/PressRouting.h"

#include "foundation/AppPreferences.h"
#include "foundation/Log.h"

namespace tellwick {

PressRouting::PressRouting(AppEnvironment& env, const AppComponents& components)
    : env_(env),
      components_(components),
      activation_(AppPreferences::activationMode(env_.defaults)),
      indicatorShowsTranscript_(AppPreferences::indicatorShowsTranscript(env_.defaults)) {}

void PressRouting::handleHotkeyEvent(const HotkeyEvent& event) {
    switch (event.kind) {
        case HotkeyEvent::Kind::hotkeyDown:
            // While capturing a key-down is never refused, so a latched session can always be
            // stopped. Before the stored session has been read (a keyring may be asking for its
            // password) the user may well be signed in: the press captures, and whether its words
            // go anywhere is decided once the restore answers.
            if (!hotkeyCapturing_ && !restoringSession_ &&
                !(components_.authCoordinator && components_.authCoordinator->isSignedIn())) {
                refuseSignedOut();
                return;
            }
            [[fallthrough]];
        case HotkeyEvent::Kind::hotkeyUp:
            switch (activation_.handle(event)) {
                case ActivationCommand::start:
                    startSession();
                    break;
                case ActivationCommand::stop:
                    stopCapture();
                    break;
                case ActivationCommand::none:
                    break;
            }
            return;
        case HotkeyEvent::Kind::permissionLost:
            Log::hotkey().error("Input Monitoring permission lost; surfacing modal");
            components_.alerts->presentPermissionAlert(Permission::inputMonitoring);
            return;
        case HotkeyEvent::Kind::registrationFailed:
            Log::hotkey().error("Hotkey registration failed despite Input Monitoring; surfacing error band");
            if (components_.indicator)
                components_.indicator->show(
                    IndicatorState::error("The dictation hotkey couldn't start. Please relaunch Tellwick."));
            return;
    }
}

void PressRouting::refuseSignedOut() {
    Log::app().info("hotkey ignored: not signed in");
    if (components_.indicator) components_.indicator->show(IndicatorState::error("Sign in to dictate"));
    env_.windows.showSignInWindow();
}

void PressRouting::restoreStarted() {
    restoringSession_ = true;
}

void PressRouting::signInKnown(bool signedIn) {
    restoringSession_ = false;
    if (!awaitingSignIn_) return;
    awaitingSignIn_ = false;
    if (signedIn) {
        Log::app().info("stored session known after the press; its dictation goes on to recognition");
        if (components_.asr) {
            dictation_->recognitionSession = components_.asr->start(
                AppPreferences::languageHints(env_.defaults), components_.dictionary->terms());
            heldAudio_->release(*components_.asr);
            // A key released meanwhile ended the capture: the end frame follows what was held.
            if (!hotkeyCapturing_) components_.asr->finishAudio();
        }
        return;
    }
    // Refused as a press while signed out is: the capture begun for it ends without a word sent.
    heldAudio_->drop();
    if (hotkeyCapturing_) {
        hotkeyCapturing_ = false;
        if (components_.audio) components_.audio->stop();
    }
    sessionActive_ = false;
    activation_.reset();
    dictation_.reset();
    refuseSignedOut();
}

void PressRouting::stopAwaitingSignIn() {
    if (!awaitingSignIn_) return;
    awaitingSignIn_ = false;
    heldAudio_->drop();
}

void PressRouting::startSession() {
    // The new dictation replaces the last one, whose stream and insertion end with it.
    dictation_ = std::make_unique<Dictation>(Dictation::Parts{
        .env = env_,
        .indicator = components_.indicator.get(),
        .indicatorShowsTranscript = indicatorShowsTranscript_,
        .cleanup = components_.cleanup,
        .valueReader = components_.valueReader,
        .injector = components_.injector,
        .injectionStrategy = components_.injectionStrategy,
        .store = components_.store,
        .dictionary = *components_.dictionary,
        .corrections = *components_.corrections,
        .alerts = *components_.alerts,
    });
    components_.corrections->cancelObservation();
    env_.suggestions.dismiss();
    sessionActive_ = true;
    hotkeyCapturing_ = true;
    if (components_.indicator) components_.indicator->show(IndicatorState::recording());
    // Only reachable while the stored session is still being read: the recognition session needs
    // the user's token, so it opens once the restore has answered, and the audio waits for it.
    awaitingSignIn_ = !(components_.authCoordinator && components_.authCoordinator->isSignedIn());
    if (awaitingSignIn_) {
        Log::app().info(
            "hotkey pressed while the stored session is still being restored; capturing until it is");
        heldAudio_->hold();
    } else if (components_.asr) {
        dictation_->recognitionSession = components_.asr->start(AppPreferences::languageHints(env_.defaults),
                                                                components_.dictionary->terms());
    }
    if (components_.voicedWiring) {
        components_.voicedWiring->reset([this] {
            if (components_.audio) components_.audio->start();
        });
    }
}

void PressRouting::stopCapture() {
    if (!hotkeyCapturing_) return;
    hotkeyCapturing_ = false;
    if (components_.audio) components_.audio->stop();
    // A session still waiting for the sign-in state has nothing open to finish yet.
    if (components_.asr && !awaitingSignIn_) components_.asr->finishAudio();
    if (dictation_) dictation_->logCapturedAudio();
    if (sessionActive_ && components_.indicator) components_.indicator->show(IndicatorState::processing());
}

void PressRouting::applyTerminalHeal() {
    const auto heal = HotkeyActivation::TerminalHeal::forSessionEnd(hotkeyCapturing_, activation_.mode());
    if (heal.stopCapture) {
        hotkeyCapturing_ = false;
        if (components_.audio) components_.audio->stop();
        if (components_.asr) components_.asr->cancel();
        if (components_.indicator) components_.indicator->show(IndicatorState::processing());
    }
    if (heal.resetLatch) activation_.reset();
}

void PressRouting::endSession() {
    applyTerminalHeal();
    sessionActive_ = false;
}

void PressRouting::applyActivationMode(HotkeyActivationMode mode) {
    if (hotkeyCapturing_) stopCapture();
    activation_ = HotkeyActivation(mode);
    Log::app().info("activation mode applied: {}", rawValue(mode));
}

void PressRouting::reloadIndicatorPreference() {
    indicatorShowsTranscript_ = AppPreferences::indicatorShowsTranscript(env_.defaults);
}

}  // namespace tellwick
