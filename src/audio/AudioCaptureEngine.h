#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "audio/AudioInput.h"
#include "audio/MicrophoneAuthorizer.h"
#include "foundation/MainExecutor.h"
#include "foundation/TWXError.h"

namespace tellwick {

// Captures the default microphone while a dictation runs, as chunks of 16 kHz mono signed 16-bit
// little-endian audio, each followed by its level. start() and stop() run on the main thread.
class AudioCaptureEngine {
  public:
    struct Callbacks {
        // One chunk; never empty. Called on the input's thread.
        std::function<void(std::vector<std::uint8_t> chunk)> onChunk;
        // The level (0 to 1) of the chunk delivered just before.
        std::function<void(float level)> onLevel;
        // A failure that ends or prevents capture.
        std::function<void(const TWXError& error)> onError;
    };

    AudioCaptureEngine(Callbacks callbacks, std::shared_ptr<AudioInput> input,
                       std::shared_ptr<MicrophoneAuthorizer> authorizer, MainExecutor& mainExecutor);
    // Releases the microphone if capture is still running.
    ~AudioCaptureEngine();
    AudioCaptureEngine(const AudioCaptureEngine&) = delete;
    AudioCaptureEngine& operator=(const AudioCaptureEngine&) = delete;

    void start();
    void stop();

  private:
    class Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace tellwick
