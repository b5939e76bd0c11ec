#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "foundation/VoicedGate.h"

namespace tellwick {

// The gate shared between the audio thread, which feeds it, and the main thread, which resets it
// at the start of each dictation. The callbacks run on the feeding thread after the lock is
// released, so they may call back into the emitter.
class VoicedEmitter {
  public:
    // The gate's settings (see VoicedGate).
    struct Options {
        float rmsThreshold = VoicedGate::defaultRmsThreshold;
        std::int64_t consecutiveFrames = VoicedGate::defaultConsecutiveFrames;
    };

    VoicedEmitter(Options options, std::function<void()> emit, std::function<void(float)> onFirstVoiced = {})
        : rmsThreshold_(options.rmsThreshold),
          consecutiveFrames_(options.consecutiveFrames),
          gate_(options.rmsThreshold, options.consecutiveFrames),
          emit_(std::move(emit)),
          onFirstVoiced_(std::move(onFirstVoiced)) {}

    VoicedEmitter(const VoicedEmitter&) = delete;
    VoicedEmitter& operator=(const VoicedEmitter&) = delete;

    // Once per captured chunk, on the audio thread: one short lock, no allocation. `emit` fires
    // for every voiced chunk; `onFirstVoiced` once per reset, after `emit`, with the level.
    void feed(float level);
    // Closes the gate and re-arms `onFirstVoiced`.
    void reset();

  private:
    std::mutex lock_;
    const float rmsThreshold_;
    const std::int64_t consecutiveFrames_;
    VoicedGate gate_;
    bool emittedThisRun_ = false;
    const std::function<void()> emit_;
    const std::function<void(float)> onFirstVoiced_;
};

}  // namespace tellwick
