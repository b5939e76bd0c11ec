#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "audio/AudioCapture.h"
#include "audio/AudioInput.h"
#include "audio/MicrophoneAuthorizer.h"
#include "foundation/BackgroundRunner.h"
#include "foundation/MainExecutor.h"
#include "foundation/TWXError.h"

namespace tellwick {

// Captures the default microphone while a dictation runs, as chunks of 16 kHz mono signed 16-bit
// little-endian audio, each followed by its level. start() and stop() run on the main thread and
// never wait for the sound server: opening the input (which may take seconds with a busy or frozen
// server) runs on the background runner, and a failure arrives through onError. A stop before the
// input is open cancels the start: nothing is delivered and the microphone is closed again.
class AudioCaptureEngine final : public AudioCapture {
  public:
    struct Callbacks {
        // One chunk; never empty. Called on the input's thread.
        std::function<void(std::vector<std::uint8_t> chunk)> onChunk;
        // The level (0 to 1) of the chunk delivered just before.
        std::function<void(float level)> onLevel;
        // A failure that ends or prevents capture. On the main thread, except a refused permission,
        // which comes on the thread that answered the request.
        std::function<void(const TWXError& error)> onError;
        // Capture that was running ended because the microphone went away (its device removed,
        // the sound server gone) and no other could take its place. The chunks delivered before
        // are sound. On the main thread; without this callback, onError is called instead.
        std::function<void(const TWXError& error)> onLost;
    };

    // `mainExecutor` and `background` outlive the engine; the runner's jobs end before the main
    // executor goes. The engine has at most one job on the runner at a time.
    AudioCaptureEngine(Callbacks callbacks, std::shared_ptr<AudioInput> input,
                       std::shared_ptr<MicrophoneAuthorizer> authorizer, MainExecutor& mainExecutor,
                       BackgroundRunner& background);
    // Releases the microphone if capture is still running (an open still under way closes it
    // when it ends).
    ~AudioCaptureEngine() override;
    AudioCaptureEngine(const AudioCaptureEngine&) = delete;
    AudioCaptureEngine& operator=(const AudioCaptureEngine&) = delete;

    void start() override;
    void stop() override;

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tellwick
