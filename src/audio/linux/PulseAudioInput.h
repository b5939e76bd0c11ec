#pragma once

#include <chrono>
#include <memory>

#include "audio/AudioInput.h"
#include "foundation/MainExecutor.h"

namespace tellwick {

// The microphone through PulseAudio (or PipeWire's PulseAudio service): one record stream per
// capture on the default source, asked for 16 kHz mono s16le so that the server converts. A
// monitor of a speaker is never taken for a microphone. The connection to the server is opened on
// first use and kept. Every wait on the server is bounded by `Options::timeout`. Its calls block
// until the server answers: make them off the main thread (AudioCaptureEngine does).
class PulseAudioInput final : public AudioInput {
  public:
    struct Options {
        std::chrono::milliseconds timeout{2000};
    };

    explicit PulseAudioInput(MainExecutor& mainExecutor) : PulseAudioInput(mainExecutor, Options{}) {}
    PulseAudioInput(MainExecutor& mainExecutor, Options options);
    ~PulseAudioInput() override;
    PulseAudioInput(const PulseAudioInput&) = delete;
    PulseAudioInput& operator=(const PulseAudioInput&) = delete;

    InputFormat inputFormat() override;
    void installTap(SampleBlock block) override;
    void removeTap() override;
    std::optional<std::string> start() override;
    void stop() override;
    bool isRunning() override;
    Subscription observeConfigurationChange(std::function<void()> handler) override;

  private:
    class Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace tellwick
