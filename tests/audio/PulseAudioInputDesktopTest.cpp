#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioCaptureEngine.h"
#include "audio/LinuxMicrophoneAuthorizer.h"
#include "audio/linux/PulseAudioInput.h"
#include "foundation/BackgroundRunner.h"
#include "foundation/Log.h"
#include "foundation/ManualMainExecutor.h"
#include "foundation/VoicedSessionWiring.h"

// Runs inside tests/desktop/run-in-session: a PulseAudio daemon whose default source "fakemic"
// hears whatever plays on the null sink "vsink", and a pipe source "pipemic" fed from the FIFO
// at $TELLWICK_PIPEMIC.
namespace tellwick {
namespace {

using namespace std::chrono_literals;

int sh(const std::string& command) {
    return std::system(command.c_str());
}

std::string sessionPath(const std::string& name) {
    const char* root = std::getenv("TELLWICK_SESSION_ROOT");
    return std::string(root ? root : "/tmp") + "/" + name;
}

class PulseAudioCaptureTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(
            sh("espeak-ng -w " + sessionPath("speech.wav") + " 'hello world, this is a dictation test'"), 0);
        ASSERT_EQ(sh("sox " + sessionPath("speech.wav") + " -t raw -r 16000 -c 1 -b 16 -e signed-integer " +
                     sessionPath("speech.raw") + " pad 0.5 0.5"),
                  0);
    }

    void SetUp() override {
        ASSERT_EQ(sh("pactl set-default-source fakemic"), 0);
        engine = makeEngine(std::make_shared<PulseAudioInput>(main));
    }
    void TearDown() override {
        engine.reset();
        if (writer.joinable()) writer.join();
    }

    std::unique_ptr<AudioCaptureEngine> makeEngine(std::shared_ptr<AudioInput> input) {
        AudioCaptureEngine::Callbacks callbacks;
        callbacks.onChunk = [this](std::vector<std::uint8_t> chunk) {
            std::lock_guard lock(mutex);
            chunkSizes.push_back(chunk.size());
        };
        callbacks.onLevel = [this](float level) {
            gate.feed(level);
            std::lock_guard lock(mutex);
            levels.push_back(level);
        };
        callbacks.onError = [this](const TWXError& error) {
            std::lock_guard lock(mutex);
            errors.push_back(error);
        };
        return std::make_unique<AudioCaptureEngine>(
            callbacks, std::move(input), std::make_shared<LinuxMicrophoneAuthorizer>(), main, background);
    }
    // Starts capture and waits until it runs or has failed.
    void startAndWait() {
        engine->start();
        ASSERT_TRUE(pumpUntil([&] { return capture.contains("Mic capture started") || errorCount() > 0; }));
    }
    std::size_t errorCount() {
        std::lock_guard lock(mutex);
        return errors.size();
    }

    // Runs the main thread's tasks until the condition holds; false after a generous timeout.
    bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            main.runPending();
            if (condition()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    void pumpFor(std::chrono::milliseconds duration) {
        pumpUntil([] { return false; }, duration);
    }

    std::size_t chunkCount() {
        std::lock_guard lock(mutex);
        return chunkSizes.size();
    }
    // Feeds the speech into the pipe source from a background thread, as a writer must.
    void writeSpeechToPipe() {
        writer = std::thread([] { sh("cat " + sessionPath("speech.raw") + " > \"$TELLWICK_PIPEMIC\""); });
    }

    Log::Capture capture;
    ManualMainExecutor main;
    ThreadPoolRunner background{1};
    std::atomic<int> voiced{0};
    VoicedSessionWiring gate{{.rmsThreshold = 0.015f, .consecutiveFrames = 2}, [this] { ++voiced; }};
    std::mutex mutex;
    std::vector<std::size_t> chunkSizes;
    std::vector<float> levels;
    std::vector<TWXError> errors;
    std::unique_ptr<AudioCaptureEngine> engine;
    std::thread writer;
};

const std::string changedLine =
    "Audio configuration changed mid-capture — reinstalling input tap on the new input";

TEST_F(PulseAudioCaptureTest, SpeechPlayedIntoTheDefaultMicrophoneArrivesAsVoicedChunks) {
    startAndWait();
    ASSERT_TRUE(errors.empty()) << errors[0].debugDetail;
    // The remapped source runs at the server's native rate; the server converts to 16 kHz.
    EXPECT_TRUE(capture.contains("Mic capture started (hw 44100.000000 Hz → 16 kHz mono Int16)") ||
                capture.contains("Mic capture started (hw 48000.000000 Hz → 16 kHz mono Int16)"));

    ASSERT_EQ(sh("paplay -d vsink " + sessionPath("speech.wav")), 0);
    ASSERT_TRUE(pumpUntil([&] { return voiced.load() > 0 && chunkCount() >= 20; }));
    engine->stop();
    EXPECT_TRUE(capture.hasLine("audio", "Mic capture stopped"));

    std::lock_guard lock(mutex);
    for (const std::size_t size : chunkSizes) EXPECT_TRUE(size == 2730 || size == 2732) << size;
    EXPECT_EQ(levels.size(), chunkSizes.size());
    EXPECT_TRUE(errors.empty());
}

TEST_F(PulseAudioCaptureTest, PipeSourceDeliversTheWholeRecordingInChunks) {
    ASSERT_EQ(sh("pactl set-default-source pipemic"), 0);
    startAndWait();
    ASSERT_TRUE(errors.empty()) << errors[0].debugDetail;
    EXPECT_TRUE(capture.contains("Mic capture started (hw 16000.000000 Hz → 16 kHz mono Int16)"));
    writeSpeechToPipe();
    writer.join();
    // 3.5 s of audio are about 41 chunks; the pipe source is not clocked, so they come at once.
    ASSERT_TRUE(pumpUntil([&] { return chunkCount() >= 35; }));
    engine->stop();
    EXPECT_GT(voiced.load(), 0);
}

TEST_F(PulseAudioCaptureTest, StopReturnsWhileTheMicrophoneDeliversNothing) {
    ASSERT_EQ(sh("pactl set-default-source pipemic"), 0);  // nobody writes to its FIFO
    startAndWait();
    ASSERT_TRUE(errors.empty()) << errors[0].debugDetail;
    pumpFor(300ms);
    engine->stop();
    EXPECT_TRUE(capture.hasLine("audio", "Mic capture stopped"));
    EXPECT_EQ(chunkCount(), 0u);
}

TEST_F(PulseAudioCaptureTest, SpeakerMonitorIsNoUsableInput) {
    ASSERT_EQ(sh("pactl set-default-source vsink.monitor"), 0);
    startAndWait();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, TWXError::Code::unexpected);
    EXPECT_EQ(errors[0].userMessage, "Couldn't start the microphone.");
    EXPECT_EQ(errors[0].debugDetail.rfind(
                  "No input format / converter init failed (hw: vsink.monitor is the monitor", 0),
              0u)
        << errors[0].debugDetail;
    EXPECT_FALSE(capture.contains("Mic capture started"));
}

TEST_F(PulseAudioCaptureTest, NewDefaultMicrophoneMidCaptureIsFollowed) {
    startAndWait();
    ASSERT_TRUE(errors.empty());
    ASSERT_EQ(sh("pactl set-default-source pipemic"), 0);
    ASSERT_TRUE(pumpUntil([&] { return capture.hasLine("audio", changedLine); }));
    writeSpeechToPipe();
    ASSERT_TRUE(pumpUntil([&] { return chunkCount() >= 35 && voiced.load() > 0; }));
    engine->stop();
    EXPECT_TRUE(errors.empty());
}

TEST_F(PulseAudioCaptureTest, VolumeChangesDoNotReinstallTheTap) {
    startAndWait();
    ASSERT_TRUE(errors.empty());
    ASSERT_EQ(sh("pactl set-source-volume fakemic 50% && pactl set-source-mute fakemic toggle"), 0);
    pumpFor(500ms);
    EXPECT_FALSE(capture.hasLine("audio", changedLine));
    // The same wait does see a real change, so the silence above means something.
    ASSERT_EQ(sh("pactl set-source-mute fakemic toggle && pactl set-default-source pipemic"), 0);
    EXPECT_TRUE(pumpUntil([&] { return capture.hasLine("audio", changedLine); }));
    engine->stop();
}

TEST_F(PulseAudioCaptureTest, UnreachableServerIsReportedAsStartFailure) {
    ::setenv("PULSE_SERVER", "unix:/nonexistent/tellwick-no-server", 1);
    engine = makeEngine(std::make_shared<PulseAudioInput>(main));
    startAndWait();
    ::unsetenv("PULSE_SERVER");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].userMessage, "Couldn't start the microphone.");
    EXPECT_EQ(
        errors[0].debugDetail,
        "No input format / converter init failed (hw: PulseAudio server unreachable: Connection refused)");
}

// How many clients record from the session's server: the microphone is on while one does. (The
// virtual microphone's own remapping stream belongs to a module, not a client.)
int recordStreams() {
    FILE* pipe = ::popen("pactl list short source-outputs | awk '$3 != \"-\"' | wc -l", "r");
    if (!pipe) return -1;
    int count = -1;
    if (std::fscanf(pipe, "%d", &count) != 1) count = -1;
    ::pclose(pipe);
    return count;
}

// The caller of start() never waits for the sound server, and a stop before the stream is ready
// cancels the start: the stream is closed again, nothing is delivered and nothing is reported.
// Once the open had not begun (the job still queued); once while it waits on a frozen server.
TEST_F(PulseAudioCaptureTest, StartNeverWaitsForTheServerAndAStopBeforeReadyLeavesTheMicrophoneOff) {
    std::ifstream pidFile(std::string(std::getenv("XDG_RUNTIME_DIR")) + "/pulse/pid");
    pid_t server = 0;
    ASSERT_TRUE(pidFile >> server);
    // The probe sees a running capture.
    startAndWait();
    EXPECT_EQ(recordStreams(), 1);
    engine->stop();
    EXPECT_TRUE(pumpUntil([] { return recordStreams() == 0; }, 5s));
    capture.clear();

    for (const bool frozen : {false, true}) {
        ManualBackgroundRunner queued;
        std::optional<ThreadPoolRunner> pool;
        if (frozen) pool.emplace(1);
        BackgroundRunner& runner = frozen ? static_cast<BackgroundRunner&>(*pool) : queued;
        // Long enough that a frozen server is waited for rather than given up on.
        auto input = std::make_shared<PulseAudioInput>(main, PulseAudioInput::Options{.timeout = 20s});
        AudioCaptureEngine::Callbacks callbacks;
        callbacks.onChunk = [this](std::vector<std::uint8_t> chunk) {
            std::lock_guard lock(mutex);
            chunkSizes.push_back(chunk.size());
        };
        callbacks.onLevel = [](float) {};
        callbacks.onError = [this](const TWXError& error) {
            std::lock_guard lock(mutex);
            errors.push_back(error);
        };
        {
            AudioCaptureEngine stopped(callbacks, input, std::make_shared<LinuxMicrophoneAuthorizer>(), main,
                                       runner);
            if (frozen) {
                ASSERT_EQ(::kill(server, SIGSTOP), 0);
            }
            stopped.start();
            // Returned without a word from the server: the stream does not exist yet.
            if (!frozen) {
                EXPECT_EQ(recordStreams(), 0);
            }
            stopped.stop();
            if (frozen) {
                pumpFor(300ms);
                ASSERT_EQ(::kill(server, SIGCONT), 0);
            }
            queued.runAll();
        }              // gone while the open may still be under way: it closes what it opened by itself
        pool.reset();  // joins the job
        main.runPending();
        EXPECT_TRUE(pumpUntil([] { return recordStreams() == 0; }, 5s)) << frozen;
        EXPECT_FALSE(capture.contains("Mic capture started")) << frozen;
        EXPECT_EQ(chunkCount(), 0u) << frozen;
        EXPECT_EQ(errorCount(), 0u) << frozen;
    }
}

}  // namespace
}  // namespace tellwick
