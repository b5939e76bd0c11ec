/*
 * Feeds the gate and decides whether this is the first voiced chunk under the lock, then runs both
 * callbacks unlocked so they may call back in.
 */
#include "foundation/VoicedEmitter.h"

namespace tellwick {

void VoicedEmitter::feed(float level) {
    bool first = false;
    {
        std::lock_guard guard(lock_);
        if (!gate_.feed(level)) return;
        first = !emittedThisRun_;
        emittedThisRun_ = true;
    }
    if (emit_) emit_();
    if (first && onFirstVoiced_) onFirstVoiced_(level);
}

void VoicedEmitter::reset() {
    std::lock_guard guard(lock_);
    gate_ = VoicedGate(rmsThreshold_, consecutiveFrames_);
    emittedThisRun_ = false;
}

}  // namespace tellwick
