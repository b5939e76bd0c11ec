/*
 * Tests the microphone capture engine against a scripted input device, a scripted permission
 * authorizer and manually pumped main and background executors. The engine is started, the tests
 * settle the two executors, and then they check the exact sequence of device calls, the chunk and
 * level callbacks, the log lines and the errors. The sequence covered is permission, format query,
 * tap install, start and change registration, then tap removal and stop. Device configuration
 * changes, stops that race a pending start, and every failure path are checked for what they leave
 * behind: no tap, no registration and no running input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "FakeAudioInput.h"
#include "audio/AudioCaptureEngine.h"
#include "foundation/BackgroundRunner.h"
#include "foundation/Log.h"
#include "foundation/ManualMainExecutor.h"
#include "foundation/PCMLevel.h"
#include "support/Settle.h"

namespace tellwick {
namespace {

using testing::FakeAudioInput;
using testing::FakeAuthorizer;
using Calls = std::vector<std::string>;

// The fixture wires the engine's four callbacks into plain vectors, so each test can assert on
// exactly what reached the dictation side.
class AudioCaptureEngineTest : public ::testing::Test {
  protected:
    AudioCaptureEngineTest() {
        AudioCaptureEngine::Callbacks callbacks;
        // The chunk size is recorded in `events` next to each "level" entry, so the test can check
        // that every chunk is followed by its own level.
        callbacks.onChunk = [this](std::vector<std::uint8_t> chunk) {
            events.push_back("chunk " + std::to_string(chunk.size()));
            chunks.push_back(std::move(chunk));
        };
        callbacks.onLevel = [this](float level) {
            events.push_back("level");
            levels.push_back(level);
        };
        callbacks.onError = [this](const TWXError& error) { errors.push_back(error); };
        callbacks.onLost = [this](const TWXError& error) { lost.push_back(error); };
        // The engine is built in the body after every member it captures exists. It is declared
        // last, so it is destroyed before the fakes and executors it holds.
        engine = std::make_unique<AudioCaptureEngine>(callbacks, input, authorizer, main, background);
    }

    // Runs the device jobs and their results on the main thread until nothing is left.
    void settle() { testing::settle(background, main); }

    // Used after `capture.clear()` to prove that a no-op call wrote nothing to the log.
    bool loggedAny() const { return !capture.lines().empty(); }

    Log::Capture capture;
    ManualMainExecutor main;
    ManualBackgroundRunner background;
    std::shared_ptr<FakeAudioInput> input = std::make_shared<FakeAudioInput>();
    std::shared_ptr<FakeAuthorizer> authorizer = std::make_shared<FakeAuthorizer>();
    std::vector<std::string> events;
    std::vector<std::vector<std::uint8_t>> chunks;
    std::vector<float> levels;
    std::vector<TWXError> errors;
    // Failures after capture had started.
    std::vector<TWXError> lost;
    std::unique_ptr<AudioCaptureEngine> engine;
};

std::vector<std::uint8_t> tone(std::size_t frames, double amplitude) {
    std::vector<std::uint8_t> pcm;
    for (std::size_t i = 0; i < frames; ++i) {
        const auto s = static_cast<std::int16_t>(amplitude * 32767 * std::sin(static_cast<double>(i) * 0.1));
        pcm.push_back(static_cast<std::uint8_t>(s & 0xff));
        pcm.push_back(static_cast<std::uint8_t>((s >> 8) & 0xff));
    }
    return pcm;
}

// Feeds 4096 frames (8192 bytes) in 1000-byte pieces, eight full pieces and a last one of 192
// bytes. The output chunks are 2730, 2730 and 2732 bytes, which add up to exactly the 8192 bytes
// fed.
TEST_F(AudioCaptureEngineTest, CapturesChunksEachFollowedByItsLevelUntilStopped) {
    engine->start();
    // `start()` only queues work, so no device call happens until `settle()` runs the background
    // job.
    EXPECT_TRUE(input->calls.empty());  // the caller never waits for the device
    settle();
    EXPECT_EQ(input->calls, (Calls{"inputFormat", "installTap", "start", "observe"}));
    EXPECT_TRUE(capture.hasLine("audio", "Mic capture started (hw 48000.000000 Hz → 16 kHz mono Int16)"));

    // One hardware buffer's worth arrives in uneven pieces, with a louder second half.
    auto quiet = tone(2048, 0.01);
    const auto loud = tone(2048, 0.5);
    quiet.insert(quiet.end(), loud.begin(), loud.end());
    for (std::size_t at = 0; at < quiet.size(); at += 1000)
        input->feed({quiet.begin() + static_cast<long>(at),
                     quiet.begin() + static_cast<long>(std::min(at + 1000, quiet.size()))});

    // A chunk and its level are emitted as soon as enough bytes have accumulated, inside `feed`,
    // without any further settling.
    EXPECT_EQ(events, (Calls{"chunk 2730", "level", "chunk 2730", "level", "chunk 2732", "level"}));
    ASSERT_EQ(levels.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(levels[i], PCMLevel::level(chunks[i])) << i;
    EXPECT_LT(levels[0], 0.05f);
    // The third chunk covers bytes 5460 to 8191, which all lie in the loud half starting at byte
    // 4096, so its level is 1.0. The second chunk straddles both halves.
    EXPECT_FLOAT_EQ(levels[2], 1.0f);
    EXPECT_TRUE(errors.empty());

    input->calls.clear();
    engine->stop();
    // Stopping is synchronous: the tap is removed and the input stopped during `stop()`, and the
    // change registration is released.
    EXPECT_EQ(input->calls, (Calls{"removeTap", "stop"}));
    EXPECT_TRUE(input->observers.empty());
    EXPECT_TRUE(capture.hasLine("audio", "Mic capture stopped"));
}

// Both calls are guarded by the running state. A stop with nothing running touches no device, and
// a second start changes nothing while capture is already running.
TEST_F(AudioCaptureEngineTest, StopWhileIdleAndStartWhileRunningDoNothing) {
    engine->stop();
    EXPECT_TRUE(input->calls.empty());
    EXPECT_FALSE(loggedAny());

    engine->start();
    settle();
    input->calls.clear();
    capture.clear();
    engine->start();
    settle();
    EXPECT_TRUE(input->calls.empty());
    EXPECT_FALSE(loggedAny());
}

// Each case uses its own fake input and authorizer but shares the fixture's executors and log
// capture. That is why `capture.clear()` runs before the final stop.
TEST_F(AudioCaptureEngineTest, FailuresAreReportedAndLeaveCaptureStopped) {
    struct Case {
        std::string name;
        MicrophoneAuthorization authorization;
        double sampleRate;
        std::optional<std::string> startFailure;
        TWXError expected;
        Calls calls;
    };
    const TWXError denied(TWXError::Code::microphonePermissionDenied,
                          "Microphone access is off. Enable it for Tellwick in System Settings.",
                          "Microphone authorization denied/restricted");
    // Denied and restricted give the same error without touching the device. A sample rate of 0 or
    // NaN fails right after `inputFormat`. A start failure removes the tap again but does not call
    // `stop`.
    const std::vector<Case> cases = {
        {"denied", MicrophoneAuthorization::denied, 48000, std::nullopt, denied, {}},
        {"restricted", MicrophoneAuthorization::restricted, 48000, std::nullopt, denied, {}},
        {"no usable input",
         MicrophoneAuthorization::authorized,
         0,
         std::nullopt,
         TWXError(TWXError::Code::unexpected, "Couldn't start the microphone.",
                  "No input format / converter init failed (hw: fake device)"),
         {"inputFormat"}},
        {"rate not a number",
         MicrophoneAuthorization::authorized,
         std::nan(""),
         std::nullopt,
         TWXError(TWXError::Code::unexpected, "Couldn't start the microphone.",
                  "No input format / converter init failed (hw: fake device)"),
         {"inputFormat"}},
        {"start fails",
         MicrophoneAuthorization::authorized,
         44100,
         "Connection refused",
         TWXError(TWXError::Code::unexpected, "Couldn't start the microphone.",
                  "PulseAudioInput.start failed: Connection refused"),
         {"inputFormat", "installTap", "start", "removeTap"}},
    };
    for (const auto& c : cases) {
        auto input = std::make_shared<FakeAudioInput>();
        input->format = {c.sampleRate, "fake device"};
        input->startFailure = c.startFailure;
        auto authorizer = std::make_shared<FakeAuthorizer>();
        authorizer->current = c.authorization;
        std::vector<TWXError> errors;
        std::vector<TWXError> lost;  // never: capture had not started
        // The callbacks are given in order: chunk, level, error, lost.
        AudioCaptureEngine engine({[](auto) {}, [](float) {}, [&](const TWXError& e) { errors.push_back(e); },
                                   [&](const TWXError& e) { lost.push_back(e); }},
                                  input, authorizer, main, background);
        engine.start();
        settle();
        EXPECT_EQ(input->calls, c.calls) << c.name;
        ASSERT_EQ(errors.size(), 1u) << c.name;
        EXPECT_EQ(errors[0], c.expected) << c.name;
        EXPECT_TRUE(lost.empty()) << c.name;
        // Whatever the failure, no tap may be left installed on the input.
        EXPECT_FALSE(input->tap) << c.name;
        capture.clear();
        engine.stop();  // not running: nothing to undo, nothing logged
        EXPECT_FALSE(loggedAny()) << c.name;
    }
}

// With the permission undecided, `start` asks the authorizer and returns. The fake keeps the
// completion, so the test decides when and how it answers.
TEST_F(AudioCaptureEngineTest, UndecidedPermissionCapturesOnlyAfterTheGrantOnTheMainThread) {
    authorizer->current = MicrophoneAuthorization::notDetermined;
    engine->start();
    ASSERT_EQ(authorizer->pendingRequests.size(), 1u);
    EXPECT_TRUE(input->calls.empty());

    // Invoking the completion only posts work to the main executor. The device is opened once
    // `settle()` runs it.
    authorizer->pendingRequests[0](true);
    EXPECT_TRUE(input->calls.empty());  // not on the completion's thread
    settle();
    EXPECT_EQ(input->calls, (Calls{"inputFormat", "installTap", "start", "observe"}));
    EXPECT_TRUE(errors.empty());
}

TEST_F(AudioCaptureEngineTest, RefusedPermissionGivesOneErrorAndNoCapture) {
    authorizer->current = MicrophoneAuthorization::notDetermined;
    engine->start();
    // A refusal is reported as the same permission-denied code as the denied status, and the
    // device is never queried.
    authorizer->pendingRequests.at(0)(false);
    settle();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, TWXError::Code::microphonePermissionDenied);
    EXPECT_TRUE(input->calls.empty());
}

// A stop during the prompt makes the later grant a no-op. The second `start` issues its own
// request at index 1, and only that grant opens the input.
TEST_F(AudioCaptureEngineTest, GrantArrivingAfterStopDoesNotOpenTheMicrophone) {
    authorizer->current = MicrophoneAuthorization::notDetermined;
    engine->start();
    engine->stop();  // the key came up while the permission prompt was open
    authorizer->pendingRequests.at(0)(true);
    settle();
    EXPECT_TRUE(input->calls.empty());

    // A later dictation's own grant still starts capture.
    engine->start();
    authorizer->pendingRequests.at(1)(true);
    settle();
    EXPECT_EQ(input->count("start"), 1u);
}

// After a change, the tap is always reinstalled on the new format, but `start` is called again
// only when `isRunning()` reports the input as stopped.
TEST_F(AudioCaptureEngineTest, DeviceChangeReinstallsTheTapAndRestartsOnlyAStoppedInput) {
    const std::string changed =
        "Audio configuration changed mid-capture — reinstalling input tap on the new input";
    struct Case {
        std::string name;
        bool inputStillRunning;
        Calls calls;
    };
    for (const Case& c : std::vector<Case>{
             {"input kept running", true, {"removeTap", "inputFormat", "installTap"}},
             {"input stopped itself", false, {"removeTap", "inputFormat", "installTap", "start"}},
         }) {
        auto input = std::make_shared<FakeAudioInput>();
        std::vector<std::size_t> chunkSizes;
        AudioCaptureEngine engine(
            {[&](std::vector<std::uint8_t> chunk) { chunkSizes.push_back(chunk.size()); }, [](float) {},
             [](const TWXError&) {}},
            input, authorizer, main, background);
        engine.start();
        settle();
        // 1000 bytes are held in the converter waiting for a full chunk.
        input->feed(std::vector<std::uint8_t>(1000, 1));  // a partial chunk, lost with the old device
        input->calls.clear();
        input->running = c.inputStillRunning;
        input->format = {16000, "new device"};
        // The fake calls every live registration synchronously, as the platform would on the main
        // thread.
        input->changeConfiguration();
        settle();
        EXPECT_EQ(input->calls, c.calls) << c.name;
        EXPECT_TRUE(capture.hasLine("audio", changed)) << c.name;
        input->feed(std::vector<std::uint8_t>(2730, 2));
        // After the change, exactly one chunk reaches `onChunk`, and it is 2730 bytes.
        EXPECT_EQ(chunkSizes, (std::vector<std::size_t>{2730})) << c.name;
        capture.clear();
    }
}

// `stop` released the registration, so the fake has no handler to call and the change produces no
// device calls and no log.
TEST_F(AudioCaptureEngineTest, DeviceChangeWhileIdleDoesNothing) {
    engine->start();
    settle();
    engine->stop();
    // A change the platform had already queued before the stop.
    input->calls.clear();
    capture.clear();
    input->changeConfiguration();
    settle();
    EXPECT_TRUE(input->calls.empty());
    EXPECT_FALSE(loggedAny());
}

// With the input reported stopped, the engine tries to restart it after the change. That start
// fails, which counts as a loss mid-capture, so `onLost` gets it and `onError` does not.
TEST_F(AudioCaptureEngineTest, FailedResumeAfterDeviceChangeReportsAndStops) {
    engine->start();
    settle();
    input->running = false;
    input->startFailure = "Access denied";
    input->changeConfiguration();
    settle();
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0], TWXError(TWXError::Code::unexpected,
                                "The microphone changed and capture couldn't resume. Try dictating again.",
                                "PulseAudioInput.start after configuration change failed: Access denied"));
    // A failed resume still removes the tap, and a later `stop` has nothing left to undo.
    EXPECT_FALSE(input->tap);
    capture.clear();
    engine->stop();
    EXPECT_FALSE(loggedAny());
}

TEST_F(AudioCaptureEngineTest, NoUsableInputAfterDeviceChangeStopsAndAnotherDictationHandlesChangesOnce) {
    engine->start();
    settle();
    // A rate of 0 on the new device means no usable input. This is reported through `onLost` with
    // its own message, and the input is stopped.
    input->format = {0, "monitor"};
    input->changeConfiguration();
    settle();
    // The microphone is gone, not failing to start: said as such, apart from start failures.
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0], TWXError(TWXError::Code::unexpected, "The microphone was lost while recording.",
                                "No input format / converter init failed (hw: monitor)"));
    EXPECT_FALSE(input->running);

    // The next dictation registers again; the earlier registration must be gone, or every
    // device change would be handled twice.
    input->format = {48000, "mic"};
    engine->start();
    settle();
    // Exactly one live registration after the restart shows that the one from the lost capture was
    // released.
    EXPECT_EQ(input->observers.size(), 1u);
    input->calls.clear();
    input->changeConfiguration();
    settle();
    EXPECT_EQ(input->count("installTap"), 1u);
}

// The key comes up before the microphone is open: the start is cancelled, whether the open had not
// begun or was already waiting for the device, and nothing reaches the dictation.
TEST_F(AudioCaptureEngineTest, StopBeforeTheInputIsOpenCancelsTheStart) {
    // The first case stops before `settle()`, so the background open never touches the device. The
    // second stops from inside `start()`, so the engine must undo the tap and the start. It never
    // registers for changes, and the chunk fed at that moment is dropped.
    struct Case {
        std::string name;
        bool stopDuringStart;
        Calls calls;
    };
    for (const Case& c : std::vector<Case>{
             {"before the open began", false, {}},
             {"while the input starts", true, {"inputFormat", "installTap", "start", "removeTap", "stop"}},
         }) {
        auto input = std::make_shared<FakeAudioInput>();
        std::vector<std::size_t> chunkSizes;
        AudioCaptureEngine engine(
            {[&](std::vector<std::uint8_t> chunk) { chunkSizes.push_back(chunk.size()); }, [](float) {},
             [&](const TWXError& e) { errors.push_back(e); }},
            input, authorizer, main, background);
        if (c.stopDuringStart) {
            input->duringStart = [&] {
                engine.stop();
                input->feed(std::vector<std::uint8_t>(2730, 1));
            };
        }
        engine.start();
        if (!c.stopDuringStart) engine.stop();
        settle();
        EXPECT_EQ(input->calls, c.calls) << c.name;
        EXPECT_FALSE(input->running) << c.name;
        EXPECT_FALSE(input->tap) << c.name;
        EXPECT_TRUE(input->observers.empty()) << c.name;
        EXPECT_TRUE(chunkSizes.empty()) << c.name;
        EXPECT_TRUE(errors.empty()) << c.name;
        EXPECT_FALSE(loggedAny()) << c.name;

        // The next dictation starts normally.
        input->duringStart = nullptr;
        input->calls.clear();
        engine.start();
        settle();
        // After a cancelled start, the engine is back to idle and a fresh start goes through the
        // full normal sequence.
        EXPECT_EQ(input->calls, (Calls{"inputFormat", "installTap", "start", "observe"})) << c.name;
        input->feed(std::vector<std::uint8_t>(2730, 1));
        EXPECT_EQ(chunkSizes, std::vector<std::size_t>{2730}) << c.name;
        engine.stop();
        capture.clear();
    }
}

}  // namespace
}  // namespace tellwick
