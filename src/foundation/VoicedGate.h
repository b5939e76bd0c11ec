#pragma once

#include <cstdint>

namespace tellwick {

// Decides whether a chunk of audio counts as speech: a run of chunks whose level reaches the
// threshold opens the gate, one quieter chunk closes it. The threshold is compared with the
// chunk's level (PCMLevel, four times the root mean square), despite its name.
struct VoicedGate {
    static constexpr float defaultRmsThreshold = 0.015f;
    static constexpr std::int64_t defaultConsecutiveFrames = 2;

    float rmsThreshold = defaultRmsThreshold;
    std::int64_t consecutiveFrames = defaultConsecutiveFrames;
    std::int64_t run = 0;
    bool inRun = false;

    VoicedGate() = default;
    VoicedGate(float rmsThreshold, std::int64_t consecutiveFrames)
        : rmsThreshold(rmsThreshold), consecutiveFrames(consecutiveFrames) {}

    // Whether this chunk is voiced.
    bool feed(float level) {
        // Written as "not at or above" so that a NaN level counts as quiet.
        if (!(level >= rmsThreshold)) {
            run = 0;
            inRun = false;
            return false;
        }
        ++run;
        if (run >= consecutiveFrames) inRun = true;
        return inRun;
    }
};

}  // namespace tellwick
