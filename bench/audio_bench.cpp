#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "OwnThreads.h"
#include "ProcessCpu.h"
#include "audio/AudioCaptureEngine.h"
#include "audio/LinuxMicrophoneAuthorizer.h"
#include "audio/linux/PulseAudioInput.h"
#include "foundation/BackgroundRunner.h"
#include "foundation/ManualMainExecutor.h"

namespace {

using namespace std::chrono_literals;
using tellwick::bench::processCpuSeconds;

// An input that hands the engine whatever the benchmark feeds it.
class FeedInput final : public tellwick::AudioInput {
  public:
    tellwick::InputFormat inputFormat() override { return {48000, "bench"}; }
    void installTap(SampleBlock block) override { tap = std::move(block); }
    void removeTap() override { tap = nullptr; }
    std::optional<std::string> start() override { return std::nullopt; }
    void stop() override {}
    bool isRunning() override { return true; }
    tellwick::Subscription observeConfigurationChange(std::function<void()>) override { return {}; }
    SampleBlock tap;
};

// The engine's own work for one second of audio arriving in 85 ms pieces: chunking, copying each
// chunk out and measuring its level. Time per iteration over one second = share of one core.
void BM_CaptureEngineSecondOfAudio(benchmark::State& state) {
    tellwick::ManualMainExecutor main;
    tellwick::ManualBackgroundRunner background;
    auto input = std::make_shared<FeedInput>();
    std::size_t bytes = 0;
    tellwick::AudioCaptureEngine engine(
        {[&](std::vector<std::uint8_t> chunk) { bytes += chunk.size(); },
         [](float level) { benchmark::DoNotOptimize(level); }, [](const auto&) {}},
        input, std::make_shared<tellwick::LinuxMicrophoneAuthorizer>(), main, background);
    engine.start();
    background.runAll();  // the device opens here, on this thread
    main.runPending();
    std::vector<std::uint8_t> piece(2 * 1365);
    for (std::size_t i = 0; i < piece.size(); i += 2) {
        const auto s = static_cast<std::int16_t>(8000 * std::sin(static_cast<double>(i) * 0.01));
        piece[i] = static_cast<std::uint8_t>(s & 0xff);
        piece[i + 1] = static_cast<std::uint8_t>((s >> 8) & 0xff);
    }
    for (auto _ : state) {
        for (int i = 0; i < 12; ++i) input->tap(piece);  // 12 × 1,365 frames ≈ 1 s
    }
    benchmark::DoNotOptimize(bytes);
    engine.stop();
}
BENCHMARK(BM_CaptureEngineSecondOfAudio)->Unit(benchmark::kMicrosecond);

// Seconds on a CPU of the named threads of this process, from the scheduler's own account.
double threadCpuSeconds(const std::string& name) {
    double total = 0;
    forEachOwnThread([&](const std::string& thread, const std::string& folder) {
        if (thread != name) return;
        std::ifstream schedstat(folder + "/schedstat");
        double nanoseconds = 0;
        schedstat >> nanoseconds;
        total += nanoseconds / 1e9;
    });
    return total;
}

// The whole process's CPU while PulseAudio delivers real-time speech (3 s played into the
// virtual microphone); needs the desktop session.
void BM_PulseAudioCaptureCpu(benchmark::State& state) {
    if (std::system("pactl info >/dev/null 2>&1 && test -n \"$TELLWICK_SESSION_ROOT\"") != 0) {
        state.SkipWithError("needs the PulseAudio of tests/desktop/run-in-session");
        return;
    }
    std::system(
        "espeak-ng -w \"$TELLWICK_SESSION_ROOT/bench.wav\" 'one two three four five six seven eight nine "
        "ten. one two three four five six seven eight nine ten. one two three four five six seven eight nine "
        "ten. one two three four five six seven eight nine ten.'");
    tellwick::ManualMainExecutor main;
    tellwick::ManualBackgroundRunner background;
    std::size_t bytes = 0;
    tellwick::AudioCaptureEngine engine(
        {[&](std::vector<std::uint8_t> chunk) { bytes += chunk.size(); }, [](float) {}, [](const auto&) {}},
        std::make_shared<tellwick::PulseAudioInput>(main),
        std::make_shared<tellwick::LinuxMicrophoneAuthorizer>(), main, background);
    for (auto _ : state) {
        engine.start();
        background.runAll();  // the device opens here, on this thread
        main.runPending();
        std::thread player([] { std::system("paplay -d vsink \"$TELLWICK_SESSION_ROOT/bench.wav\""); });
        // Only this process's CPU counts; the player runs in its own.
        const double cpuBefore = processCpuSeconds();
        const double audioThreadBefore = threadCpuSeconds("tellwick-audio");
        player.join();
        const double cpu = processCpuSeconds() - cpuBefore;
        const double audioThreadCpu = threadCpuSeconds("tellwick-audio") - audioThreadBefore;
        engine.stop();
        const double audioSeconds = static_cast<double>(bytes) / 32000.0;
        state.counters["audio_s"] = audioSeconds;
        state.counters["cpu_percent_of_core"] = audioSeconds > 0 ? 100.0 * cpu / audioSeconds : 0;
        // The capture thread alone, without the benchmark's own process-starting thread.
        state.counters["audio_thread_cpu_percent"] =
            audioSeconds > 0 ? 100.0 * audioThreadCpu / audioSeconds : 0;
    }
}
BENCHMARK(BM_PulseAudioCaptureCpu)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
