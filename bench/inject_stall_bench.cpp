// Time to the chain's verdict for 500 mixed characters (ASCII, accents, CJK, Cyrillic, Hebrew,
// Arabic, emoji with ZWJ and flags) typed into a QTextEdit whose event loop blocks once for 2 s
// mid-text, through the chain as the application wires it; needs a desktop session:
//   tests/desktop/run-in-session build/default/bench/tellwick_bench --benchmark_filter=Stall
// Counters: "exact" is the share of insertions after which the field held exactly the text,
// "landed" the share the chain judged as landed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include "../tests/injector/MixedScriptText.h"
#include "../tests/support/ChildProcess.h"
#include "foundation/Sleeper.h"
#include "injector/ChainOrchestrator.h"
#include "injector/linux/SystemAXValueReader.h"
#include "injector/linux/SystemAccessibilityAuthorizer.h"
#include "injector/linux/SystemStrategies.h"

#ifdef TELLWICK_QT_STALL_TARGET
namespace {

using namespace std::chrono_literals;
using tellwick::testing::shellOutput;

class BuiltInOrder final : public tellwick::StrategyOverrides {
  public:
    std::optional<std::vector<tellwick::InjectionStrategyKind>> order(
        const std::optional<std::string>&) override {
        return std::nullopt;
    }
};

void BM_InjectQTextEditStalled2s500Mixed(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs a desktop session (tests/desktop/run-in-session)");
        return;
    }
    shellOutput("busctl --user set-property org.a11y.Bus /org/a11y/bus org.a11y.Status IsEnabled b true");
    const auto text = tellwick::testing::mixedScriptText(500);
    auto reader = std::make_shared<tellwick::SystemAXValueReader>();
    auto sleeper = std::make_shared<tellwick::SystemSleeper>();
    tellwick::ChainOrchestrator chain(
        {.strategies = tellwick::defaultStrategies(reader, sleeper),
         .overrides = std::make_shared<BuiltInOrder>(),
         .reader = reader,
         .authorizer = std::make_shared<tellwick::SystemAccessibilityAuthorizer>(),
         .sleeper = sleeper,
         .landing = {.settleDelay = std::chrono::milliseconds(200)}});
    int exact = 0, landed = 0;
    std::optional<tellwick::testing::ChildProcess> edit;
    for (auto _ : state) {
        state.PauseTiming();
        // A new window each time: its loop blocks once, after 167 UTF-16 units.
        edit.emplace(std::vector<std::string>{TELLWICK_QT_STALL_TARGET, "text", "167", "2000"},
                     std::vector<std::string>{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "QT_QPA_PLATFORM=xcb"});
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (reader->focusedValue() != std::optional<std::string>("") &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        if (reader->focusedValue() != std::optional<std::string>("")) {
            state.SkipWithError("the QTextEdit did not come up");
            break;
        }
        state.ResumeTiming();
        const auto outcome = chain.inject(text, {});
        state.PauseTiming();
        landed += outcome.isSucceeded();
        exact += reader->focusedValue() == text;
        edit.reset();
        state.ResumeTiming();
    }
    state.counters["exact"] = benchmark::Counter(exact, benchmark::Counter::kAvgIterations);
    state.counters["landed"] = benchmark::Counter(landed, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_InjectQTextEditStalled2s500Mixed)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
#endif
