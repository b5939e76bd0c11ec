#include "audio/AudioCaptureEngine.h"

#include "audio/PCMConverter.h"
#include "foundation/Log.h"
#include "foundation/PCMLevel.h"

namespace tellwick {

namespace {

const char* const couldNotStart = "Couldn't start the microphone.";

TWXError permissionDenied() {
    return TWXError(TWXError::Code::microphonePermissionDenied,
                    "Microphone access is off. Enable it for Tellwick in System Settings.",
                    "Microphone authorization denied/restricted");
}

}  // namespace

class AudioCaptureEngine::Impl : public std::enable_shared_from_this<Impl> {
  public:
    Impl(Callbacks callbacks, std::shared_ptr<AudioInput> input,
         std::shared_ptr<MicrophoneAuthorizer> authorizer, MainExecutor& mainExecutor)
        : callbacks_(std::make_shared<const Callbacks>(std::move(callbacks))),
          input_(std::move(input)),
          authorizer_(std::move(authorizer)),
          main_(mainExecutor) {}

    void start() {
        // A grant that arrives after stop() must not open the microphone: it belongs to an
        // earlier start that nobody waits for any more.
        const std::uint64_t generation = ++startGeneration_;
        startWanted_ = true;
        switch (authorizer_->status()) {
            case MicrophoneAuthorization::authorized:
                beginCapture();
                return;
            case MicrophoneAuthorization::notDetermined: {
                std::weak_ptr<Impl> weak = weak_from_this();
                authorizer_->requestAccess([weak, generation](bool granted) {
                    auto self = weak.lock();
                    if (!self) return;
                    if (!granted) {
                        self->callbacks_->onError(permissionDenied());
                        return;
                    }
                    self->main_.post([weak, generation] {
                        auto again = weak.lock();
                        if (again && again->startWanted_ && again->startGeneration_ == generation)
                            again->beginCapture();
                    });
                });
                return;
            }
            case MicrophoneAuthorization::restricted:
            case MicrophoneAuthorization::denied:
                break;
        }
        callbacks_->onError(permissionDenied());
    }

    void stop() {
        startWanted_ = false;
        if (!running_) return;
        configObserver_.reset();
        input_->removeTap();
        input_->stop();
        running_ = false;
        Log::audio().info("Mic capture stopped");
    }

    void releaseQuietly() {
        configObserver_.reset();
        if (!running_) return;
        input_->removeTap();
        input_->stop();
        running_ = false;
    }

  private:
    void beginCapture() {
        if (running_) return;
        if (!installInputTap()) return;
        if (auto failure = input_->start()) {
            input_->removeTap();
            callbacks_->onError(TWXError(TWXError::Code::unexpected, couldNotStart,
                                         "PulseAudioInput.start failed: " + *failure));
            return;
        }
        running_ = true;
        std::weak_ptr<Impl> weak = weak_from_this();
        // Assigning drops the earlier registration, so device changes are never handled twice.
        configObserver_ = input_->observeConfigurationChange([weak] {
            if (auto self = weak.lock()) self->handleConfigurationChange();
        });
        Log::audio().info("Mic capture started (hw {:f} Hz → 16 kHz mono Int16)", lastFormat_.sampleRate);
    }

    bool installInputTap() {
        lastFormat_ = input_->inputFormat();
        if (!(lastFormat_.sampleRate > 0)) {
            callbacks_->onError(
                TWXError(TWXError::Code::unexpected, couldNotStart,
                         "No input format / converter init failed (hw: " + lastFormat_.description + ")"));
            return false;
        }
        auto converter = std::make_shared<PCMConverter>();
        // The block holds its own references, so it never reaches back into the engine.
        input_->installTap([converter, callbacks = callbacks_](std::span<const std::uint8_t> pcm) {
            converter->convert(pcm, [&](std::span<const std::uint8_t> chunk) {
                callbacks->onChunk(std::vector<std::uint8_t>(chunk.begin(), chunk.end()));
                callbacks->onLevel(PCMLevel::level(chunk));
            });
        });
        return true;
    }

    void handleConfigurationChange() {
        if (!running_) return;
        Log::audio().info(
            "Audio configuration changed mid-capture — reinstalling input tap on the new input");
        input_->removeTap();
        if (!installInputTap()) {
            running_ = false;
            input_->stop();
            return;
        }
        if (input_->isRunning()) return;
        if (auto failure = input_->start()) {
            running_ = false;
            input_->removeTap();
            callbacks_->onError(
                TWXError(TWXError::Code::unexpected,
                         "The microphone changed and capture couldn't resume. Try dictating again.",
                         "PulseAudioInput.start after configuration change failed: " + *failure));
        }
    }

    std::shared_ptr<const Callbacks> callbacks_;
    std::shared_ptr<AudioInput> input_;
    std::shared_ptr<MicrophoneAuthorizer> authorizer_;
    MainExecutor& main_;
    // Everything below is touched on the main thread only.
    InputFormat lastFormat_;
    bool running_ = false;
    Subscription configObserver_;
    std::uint64_t startGeneration_ = 0;
    bool startWanted_ = false;
};

AudioCaptureEngine::AudioCaptureEngine(Callbacks callbacks, std::shared_ptr<AudioInput> input,
                                       std::shared_ptr<MicrophoneAuthorizer> authorizer,
                                       MainExecutor& mainExecutor)
    : impl_(std::make_shared<Impl>(std::move(callbacks), std::move(input), std::move(authorizer),
                                   mainExecutor)) {}

AudioCaptureEngine::~AudioCaptureEngine() {
    impl_->releaseQuietly();
}

void AudioCaptureEngine::start() {
    impl_->start();
}
void AudioCaptureEngine::stop() {
    impl_->stop();
}

}  // namespace tellwick
