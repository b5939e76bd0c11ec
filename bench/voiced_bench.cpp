#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "foundation/PCMLevel.h"
#include "foundation/VoicedSessionWiring.h"

namespace {

// The audio thread's per-chunk work: the level of one chunk (range = bytes; 3200 is 100 ms of
// 16 kHz mono 16-bit audio).
void BM_PCMLevel(benchmark::State& state) {
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(state.range(0)));
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(i * 37);
    for (auto _ : state) benchmark::DoNotOptimize(tellwick::PCMLevel::level(chunk));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PCMLevel)->Arg(3200)->Arg(32000);

// One gate decision with its callback, uncontended: a short lock and no allocation.
void BM_VoicedFeed(benchmark::State& state) {
    std::int64_t emits = 0;
    tellwick::VoicedSessionWiring wiring({.rmsThreshold = 0.015f, .consecutiveFrames = 2}, [&] { ++emits; });
    // Runs of three loud chunks and one quiet one, so the gate opens and closes.
    std::uint32_t chunk = 0;
    for (auto _ : state) wiring.feed(++chunk % 4 == 0 ? 0.0f : 0.02f);
    benchmark::DoNotOptimize(emits);
}
BENCHMARK(BM_VoicedFeed);

}  // namespace
