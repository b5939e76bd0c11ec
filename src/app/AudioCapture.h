#pragma once

#include <memory>

#include "audio/AudioCaptureEngine.h"

namespace tellwick {

// The microphone as the session drives it: start and stop on the main thread; chunks, levels and
// errors go to the AudioCaptureEngine::Callbacks given at construction.
class AudioCapture {
  public:
    virtual ~AudioCapture() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};

// Over the capture engine, which it owns.
class EngineAudioCapture final : public AudioCapture {
  public:
    explicit EngineAudioCapture(std::unique_ptr<AudioCaptureEngine> engine) : engine_(std::move(engine)) {}
    void start() override { engine_->start(); }
    void stop() override { engine_->stop(); }

  private:
    std::unique_ptr<AudioCaptureEngine> engine_;
};

}  // namespace tellwick
