#include "audio/AudioCaptureEngine.h"

#include <mutex>
#include <optional>

#include "audio/PCMConverter.h"
#include "foundation/Log.h"
#include "foundation/MainThreadHop.h"
#include "foundation/OffMain.h"
#include "foundation/PCMLevel.h"

namespace tellwick {

namespace {

const char* const couldNotStart = "Couldn't start the microphone.";
const char* const lostText = "The microphone was lost while recording.";

TWXError permissionDenied() {
    return TWXError(TWXError::Code::microphonePermissionDenied,
                    "Microphone access is off. Enable it for Tellwick in System Settings.",
                    "Microphone authorization denied/restricted");
}

TWXError noInputFormat(const InputFormat& format) {
    return TWXError(TWXError::Code::unexpected, couldNotStart,
                    "No input format / converter init failed (hw: " + format.description + ")");
}

// What the input and the tap share with the jobs on the background runner, which may outlive the
// engine by the rest of one job.
struct Device {
    using Callbacks = AudioCaptureEngine::Callbacks;

    Device(std::shared_ptr<AudioInput> input, Callbacks callbacks)
        : input(std::move(input)), callbacks(std::move(callbacks)) {}

    bool isWanted() {
        std::lock_guard lock(mutex);
        return wanted;
    }
    // Once it returns false, no chunk is being delivered and none will be until it is wanted again.
    void setWanted(bool value) {
        std::lock_guard lock(mutex);
        wanted = value;
    }

    const std::shared_ptr<AudioInput> input;
    const Callbacks callbacks;
    std::mutex mutex;
    bool wanted = false;
};

// How a job left the input.
struct DeviceResult {
    enum class Kind { open, closed, failed };
    Kind kind = Kind::closed;
    InputFormat format;
    std::optional<TWXError> error;
};

// The jobs below run on the background runner, one at a time.

void installTap(const std::shared_ptr<Device>& device) {
    auto converter = std::make_shared<PCMConverter>();
    // The block holds its own references, so it never reaches back into the engine.
    device->input->installTap(
        [converter, weak = std::weak_ptr<Device>(device)](std::span<const std::uint8_t> pcm) {
            auto device = weak.lock();
            if (!device) return;
            std::lock_guard lock(device->mutex);
            if (!device->wanted) return;
            converter->convert(pcm, [&](std::span<const std::uint8_t> chunk) {
                device->callbacks.onChunk(std::vector<std::uint8_t>(chunk.begin(), chunk.end()));
                device->callbacks.onLevel(PCMLevel::level(chunk));
            });
        });
}

// A stop that came while the job ran closes what the job opened.
DeviceResult unlessStopped(Device& device, DeviceResult result) {
    if (device.isWanted()) return result;
    device.input->removeTap();
    device.input->stop();
    return {};
}

DeviceResult openDevice(const std::shared_ptr<Device>& device) {
    if (!device->isWanted()) return {};  // stopped before the job began: nothing to open
    const InputFormat format = device->input->inputFormat();
    if (!(format.sampleRate > 0)) return {DeviceResult::Kind::failed, format, noInputFormat(format)};
    installTap(device);
    if (auto failure = device->input->start()) {
        device->input->removeTap();
        return {
            DeviceResult::Kind::failed, format,
            TWXError(TWXError::Code::unexpected, couldNotStart, "PulseAudioInput.start failed: " + *failure)};
    }
    return unlessStopped(*device, {DeviceResult::Kind::open, format, std::nullopt});
}

DeviceResult reinstallTap(const std::shared_ptr<Device>& device) {
    device->input->removeTap();
    const InputFormat format = device->input->inputFormat();
    if (!(format.sampleRate > 0)) {
        device->input->stop();
        return {DeviceResult::Kind::failed, format,
                TWXError(TWXError::Code::unexpected, lostText,
                         "No input format / converter init failed (hw: " + format.description + ")")};
    }
    installTap(device);
    if (!device->input->isRunning()) {
        if (auto failure = device->input->start()) {
            device->input->removeTap();
            return {DeviceResult::Kind::failed, format,
                    TWXError(TWXError::Code::unexpected,
                             "The microphone changed and capture couldn't resume. Try dictating again.",
                             "PulseAudioInput.start after configuration change failed: " + *failure)};
        }
    }
    return unlessStopped(*device, {DeviceResult::Kind::open, format, std::nullopt});
}

}  // namespace

// Main thread only. The input is touched either by the one job on the runner or, while no job
// runs, here; never by both.
class AudioCaptureEngine::Impl {
  public:
    Impl(Callbacks callbacks, std::shared_ptr<AudioInput> input,
         std::shared_ptr<MicrophoneAuthorizer> authorizer, MainExecutor& mainExecutor,
         BackgroundRunner& background)
        : device_(std::make_shared<Device>(std::move(input), std::move(callbacks))),
          authorizer_(std::move(authorizer)),
          main_(mainExecutor),
          background_(background) {}

    ~Impl() {
        device_->setWanted(false);
        configObserver_.reset();
        // A job under way closes the input itself when it ends.
        if (running_ && !busy_) closeNow();
    }

    void start() {
        // A grant that arrives after stop() must not open the microphone: it belongs to an
        // earlier start that nobody waits for any more.
        const std::uint64_t generation = ++startGeneration_;
        startWanted_ = true;
        switch (authorizer_->status()) {
            case MicrophoneAuthorization::authorized:
                beginCapture();
                return;
            case MicrophoneAuthorization::notDetermined:
                authorizer_->requestAccess([device = device_, &main = main_, tracker = lifetime_.tracker(),
                                            this, generation](bool granted) {
                    if (!granted) {
                        if (!tracker.expired()) device->callbacks.onError(permissionDenied());
                        return;
                    }
                    postIfAlive(main, tracker, [this, generation] {
                        if (startWanted_ && startGeneration_ == generation) beginCapture();
                    });
                });
                return;
            case MicrophoneAuthorization::restricted:
            case MicrophoneAuthorization::denied:
                break;
        }
        device_->callbacks.onError(permissionDenied());
    }

    void stop() {
        startWanted_ = false;
        device_->setWanted(false);
        if (!running_) return;  // idle, or an open that is now cancelled
        configObserver_.reset();
        Log::audio().info("Mic capture stopped");
        reconcile();
    }

  private:
    enum class Job { open, reinstall };

    void beginCapture() {
        device_->setWanted(true);
        reconcile();
    }

    // Brings the input to the wanted state: the next job, a close, or nothing.
    void reconcile() {
        if (busy_) return;
        if (!device_->isWanted()) {
            if (running_) closeNow();
            return;
        }
        if (!running_) {
            dispatch(Job::open);
        } else if (reinstallPending_) {
            reinstallPending_ = false;
            dispatch(Job::reinstall);
        }
    }

    void closeNow() {
        configObserver_.reset();
        device_->input->removeTap();
        device_->input->stop();
        running_ = false;
    }

    void dispatch(Job job) {
        busy_ = true;
        runOffMain(
            background_, BackgroundRunner::Priority::userInitiated, main_, lifetime_,
            [device = device_, job] { return job == Job::open ? openDevice(device) : reinstallTap(device); },
            [this, job](Outcome<DeviceResult> outcome) {
                DeviceResult result;
                if (outcome.ok()) {
                    result = std::move(outcome.value());
                } else {
                    result = {
                        DeviceResult::Kind::failed,
                        {},
                        TWXError(TWXError::Code::unexpected, job == Job::open ? couldNotStart : lostText,
                                 describeFailure(outcome.error()))};
                }
                finished(job, std::move(result));
            });
    }

    void finished(Job job, DeviceResult result) {
        busy_ = false;
        switch (result.kind) {
            case DeviceResult::Kind::open:
                if (!running_ && device_->isWanted()) {
                    // Assigning drops the earlier registration, so device changes are never
                    // handled twice.
                    configObserver_ =
                        device_->input->observeConfigurationChange([this] { configurationChanged(); });
                    Log::audio().info("Mic capture started (hw {:f} Hz → 16 kHz mono Int16)",
                                      result.format.sampleRate);
                }
                running_ = true;
                break;
            case DeviceResult::Kind::closed:
                running_ = false;
                configObserver_.reset();
                break;
            case DeviceResult::Kind::failed:
                running_ = false;
                configObserver_.reset();
                // A failure after the user let go belongs to no dictation any more.
                if (device_->isWanted()) {
                    device_->setWanted(false);
                    // Capture had been running: what it delivered stays good for the dictation.
                    const auto& report = job == Job::reinstall && device_->callbacks.onLost
                                             ? device_->callbacks.onLost
                                             : device_->callbacks.onError;
                    report(*result.error);
                }
                break;
        }
        reconcile();
    }

    void configurationChanged() {
        if (!running_ || !device_->isWanted()) return;
        Log::audio().info(
            "Audio configuration changed mid-capture — reinstalling input tap on the new input");
        reinstallPending_ = true;
        reconcile();
    }

    const std::shared_ptr<Device> device_;
    const std::shared_ptr<MicrophoneAuthorizer> authorizer_;
    MainExecutor& main_;
    BackgroundRunner& background_;
    bool running_ = false;  // the input is open as far as the main thread knows
    bool busy_ = false;     // a job is on the runner
    bool reinstallPending_ = false;
    Subscription configObserver_;
    std::uint64_t startGeneration_ = 0;
    bool startWanted_ = false;
    Lifetime lifetime_;
};

AudioCaptureEngine::AudioCaptureEngine(Callbacks callbacks, std::shared_ptr<AudioInput> input,
                                       std::shared_ptr<MicrophoneAuthorizer> authorizer,
                                       MainExecutor& mainExecutor, BackgroundRunner& background)
    : impl_(std::make_unique<Impl>(std::move(callbacks), std::move(input), std::move(authorizer),
                                   mainExecutor, background)) {}

AudioCaptureEngine::~AudioCaptureEngine() = default;

void AudioCaptureEngine::start() {
    impl_->start();
}
void AudioCaptureEngine::stop() {
    impl_->stop();
}

}  // namespace tellwick
