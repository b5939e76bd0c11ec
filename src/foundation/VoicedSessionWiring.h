#pragma once

#include <cstdint>
#include <functional>

#include "foundation/VoicedEmitter.h"

namespace tellwick {

// The voice-activity gate as the shell holds it for the life of the application: fed with every
// chunk's level on the audio thread, reset on the main thread before each dictation's capture.
class VoicedSessionWiring {
  public:
    using Options = VoicedEmitter::Options;

    VoicedSessionWiring(Options options, std::function<void()> emit,
                        std::function<void(float)> onFirstVoiced = {})
        : emitter_(options, std::move(emit), std::move(onFirstVoiced)) {}

    void feed(float level) { emitter_.feed(level); }

    // Resets the gate, then runs `then` on the calling thread with the lock released. The shell
    // starts capture in `then`, so no chunk of the new dictation can meet the old gate.
    void reset(const std::function<void()>& then) {
        emitter_.reset();
        if (then) then();
    }

  private:
    VoicedEmitter emitter_;
};

}  // namespace tellwick
