#include "app/SessionEvents.h"

#include "foundation/Log.h"

namespace tellwick {

SessionEvents::SessionEvents(PressRouting& presses, const AppComponents& components)
    : presses_(presses), components_(components) {}

void SessionEvents::handleASREvent(const ASREvent& event) {
    Dictation* const dictation = presses_.dictation();
    // A late event of a cancelled session must never act on the current one.
    if (!dictation || event.session != dictation->recognitionSession) return;
    if (std::holds_alternative<ASREvent::Partial>(event.value) ||
        std::holds_alternative<ASREvent::Final>(event.value)) {
        dictation->handleTranscript(event);
    } else if (const auto* failure = std::get_if<ASREvent::Error>(&event.value)) {
        presses_.endSession();
        Log::asr().error("ASR error: {}", failure->error.debugDetail);
        if (components_.audio) components_.audio->stop();
        if (components_.asr) components_.asr->cancel();
        components_.alerts->surfaceError(failure->error);
    } else {
        presses_.endSession();
        Log::asr().info("ASR session done");
        dictation->startCleanup();
    }
}

void SessionEvents::handleAudioError(const TWXError& error) {
    Log::audio().error("Audio error: {}", error.debugDetail);
    // The session ends here as it does on a recognition error: no "processing" left behind at
    // key-up, no tap-to-toggle latch left set.
    presses_.endSession();
    presses_.stopAwaitingSignIn();
    if (components_.audio) components_.audio->stop();
    if (components_.asr) components_.asr->cancel();
    if (error.code == TWXError::Code::microphonePermissionDenied) {
        components_.alerts->presentPermissionAlert(Permission::microphone);
    } else if (components_.indicator) {
        components_.indicator->show(IndicatorState::error(error.userMessage));
    }
}

void SessionEvents::handleMicrophoneLost(const TWXError& error) {
    Log::audio().error("Audio error: {}", error.debugDetail);
    if (!presses_.hotkeyCapturing()) return;
    // What was said before the loss is still recognised, cleaned and inserted: capture ends as the
    // key's release would end it, and only the tap-to-toggle latch is reset.
    presses_.stopCapture();
    presses_.applyTerminalHeal();
    presses_.dictation()->showError(error.userMessage);
}

}  // namespace tellwick
