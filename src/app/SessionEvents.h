#pragma once

#include "app/AppComponents.h"
#include "app/PressRouting.h"
#include "foundation/TWXError.h"
#include "recognition/ASREvent.h"

namespace tellwick {

// What recognition and the microphone report about the dictation under way, each taken to the
// part it concerns: words to the dictation, the end of recognition to its cleanup, a failure to
// the end of the session and the user's alert. Confined to the main thread.
class SessionEvents {
  public:
    // `presses` and `components` outlive this.
    SessionEvents(PressRouting& presses, const AppComponents& components);
    SessionEvents(const SessionEvents&) = delete;
    SessionEvents& operator=(const SessionEvents&) = delete;

    void handleASREvent(const ASREvent& event);
    void handleAudioError(const TWXError& error);
    // The microphone went away mid-capture; the dictation goes on with what was captured.
    void handleMicrophoneLost(const TWXError& error);

  private:
    PressRouting& presses_;
    const AppComponents& components_;
};

}  // namespace tellwick
