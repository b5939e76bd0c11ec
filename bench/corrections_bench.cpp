#include <benchmark/benchmark.h>

#include <string>

#include "corrections/CorrectionDiff.h"
#include "corrections/CorrectionObserver.h"

namespace {

using namespace tellwick;

// A text of the given number of tokens: words and the single spaces between them.
std::string tokens(std::int64_t count, const std::string& word) {
    std::string out;
    for (std::int64_t i = 0; i < count; i += 2) {
        out += word + std::to_string(i % 97);
        if (i + 1 < count) out += ' ';
    }
    return out;
}

// Original × corrected tokens; the edit sits at the start (no common prefix to skip, the
// whole table is built) or at the end (the prefix is skipped). The table's size is reported, and
// whether the texts were compared at all (a table over CorrectionDiff::maxCells is never built).
void BM_CorrectionDiff(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const std::int64_t m = state.range(1);
    const bool editAtStart = state.range(2) != 0;
    std::string original = tokens(n, "w");
    std::string corrected = tokens(m, "w");
    if (editAtStart) {
        original.replace(0, 2, "xx");
    } else {
        corrected.back() = '!';
    }
    std::size_t spans = 0;
    bool compared = false;
    for (auto _ : state) {
        const auto diff = CorrectionDiff::compute(original, corrected);
        compared = diff.has_value();
        spans = diff ? diff->spans.size() : 0;
    }
    benchmark::DoNotOptimize(spans);
    state.counters["compared"] = compared ? 1 : 0;
    const double cells = static_cast<double>(n + 1) * static_cast<double>(m + 1);
    state.counters["fullTableMB"] = editAtStart ? cells * 2 / 1e6 : 0;
}
BENCHMARK(BM_CorrectionDiff)
    ->ArgsProduct({{100}, {100}, {0, 1}})
    ->ArgsProduct({{1000}, {1000}, {0, 1}})
    ->ArgsProduct({{3000}, {4500}, {0, 1}})
    ->ArgNames({"n", "m", "editAtStart"})
    ->Unit(benchmark::kMillisecond);

// The observer's rule on a large field: a 100,000-character document, a 500-character insertion.
void BM_DeriveLargeField(benchmark::State& state) {
    const std::string inserted = std::string(499, 'a') + "b";
    const std::string before = std::string(50'000, 'x') + inserted + std::string(49'500, 'y');
    const std::string after =
        std::string(50'000, 'x') + std::string(499, 'a') + "c" + std::string(49'500, 'y');
    for (auto _ : state) benchmark::DoNotOptimize(CorrectionObserver::derive(inserted, before, after, false));
}
BENCHMARK(BM_DeriveLargeField)->Unit(benchmark::kMillisecond);

}  // namespace
