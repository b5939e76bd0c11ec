// Injection into a real zenity entry; needs a desktop session:
//   tests/desktop/run-in-session build/default/bench/tellwick_bench --benchmark_filter=Inject
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "../tests/injector/KeymapNotifyCounter.h"
#include "../tests/injector/ZenityEntry.h"
#include "MixedText.h"
#include "foundation/Sleeper.h"
#include "injector/ChainOrchestrator.h"
#include "injector/linux/SystemAXValueReader.h"
#include "injector/linux/SystemAccessibilityAuthorizer.h"
#include "injector/linux/SystemStrategies.h"

namespace {

using namespace std::chrono_literals;
using tellwick::InjectionStrategyKind;
using tellwick::testing::shellOutput;
using tellwick::testing::ZenityEntry;

class Order final : public tellwick::StrategyOverrides {
  public:
    explicit Order(InjectionStrategyKind kind) : kind_(kind) {}
    std::optional<std::vector<InjectionStrategyKind>> order(const std::optional<std::string>&) override {
        return std::vector<InjectionStrategyKind>{kind_};
    }

  private:
    InjectionStrategyKind kind_;
};

// The program's own techniques on the real desktop, in the order `overrides` gives.
tellwick::ChainOrchestrator makeChain(const std::shared_ptr<tellwick::SystemAXValueReader>& reader,
                                      std::shared_ptr<tellwick::StrategyOverrides> overrides) {
    auto sleeper = std::make_shared<tellwick::SystemSleeper>();
    return tellwick::ChainOrchestrator(
        {.strategies = tellwick::defaultStrategies(reader, sleeper),
         .overrides = std::move(overrides),
         .reader = reader,
         .authorizer = std::make_shared<tellwick::SystemAccessibilityAuthorizer>(),
         .sleeper = sleeper,
         .landing = {.settleDelay = std::chrono::milliseconds(200)}});
}

bool submittedExactly(ZenityEntry& zenity, const std::string& text) {
    return zenity.submit() == text;
}

// From the request to a verified landing, through the chain with one technique.
// Counters: the share of exact insertions, and the keymap notifications each insertion caused.
void injectThroughChain(benchmark::State& state, InjectionStrategyKind kind, std::size_t length = 500) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs a desktop session (tests/desktop/run-in-session)");
        return;
    }
    // As the user's grant does.
    shellOutput("busctl --user set-property org.a11y.Bus /org/a11y/bus org.a11y.Status IsEnabled b true");
    const auto text = mixedText(length);
    auto reader = std::make_shared<tellwick::SystemAXValueReader>();
    auto chain = makeChain(reader, std::make_shared<Order>(kind));
    int exact = 0;
    tellwick::testing::KeymapNotifyCounter notifications;
    tellwick::testing::KeymapNotifyCounter::Counts before{}, during{};
    for (auto _ : state) {
        state.PauseTiming();
        auto zenity = std::make_unique<ZenityEntry>(*reader, "");
        if (notifications.ready()) before = notifications.counts();
        state.ResumeTiming();
        const auto outcome = chain.inject(text, {});
        state.PauseTiming();
        if (notifications.ready()) {
            const auto after = notifications.counts();
            during.core += after.core - before.core;
            during.xkb += after.xkb - before.xkb;
        }
        exact += outcome.isSucceeded() && submittedExactly(*zenity, text);
        state.ResumeTiming();
    }
    state.counters["exact"] = benchmark::Counter(exact, benchmark::Counter::kAvgIterations);
    state.counters["MappingNotify"] = benchmark::Counter(during.core, benchmark::Counter::kAvgIterations);
    state.counters["XkbMapNotify"] = benchmark::Counter(during.xkb, benchmark::Counter::kAvgIterations);
}

void BM_InjectKeystroke500Mixed(benchmark::State& state) {
    injectThroughChain(state, InjectionStrategyKind::keystroke);
}
void BM_InjectKeystroke2000Mixed(benchmark::State& state) {
    injectThroughChain(state, InjectionStrategyKind::keystroke, 2000);
}
void BM_InjectPaste500Mixed(benchmark::State& state) {
    injectThroughChain(state, InjectionStrategyKind::clipboardPaste);
}

// The reference: `xdotool type` with its default delay, until zenity holds the text.
void BM_XdotoolType500Mixed(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs a desktop session (tests/desktop/run-in-session)");
        return;
    }
    const auto text = mixedText();
    tellwick::SystemAXValueReader reader;
    int exact = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto zenity = std::make_unique<ZenityEntry>(reader, "");
        const std::string file =
            std::string(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") + "/bench-text";
        if (FILE* f = std::fopen(file.c_str(), "w")) {
            std::fputs(text.c_str(), f);
            std::fclose(f);
        }
        state.ResumeTiming();
        shellOutput("xdotool type --file " + file);
        state.PauseTiming();
        exact += submittedExactly(*zenity, text);
        state.ResumeTiming();
    }
    state.counters["exact"] = benchmark::Counter(exact, benchmark::Counter::kAvgIterations);
}

// Release-to-text for a sentence of dictation: from the moment the text is handed to the chain (in
// the program, right after the key's release and the recognition) to its verdict that the text
// landed, beside `xdotool type` of the same text until zenity shows it, in the same run and on the
// same desktop. Counters: each one's mean in milliseconds, and "ratio", ours over xdotool's.
void BM_ReleaseToTextBesideXdotool(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs a desktop session (tests/desktop/run-in-session)");
        return;
    }
    shellOutput("busctl --user set-property org.a11y.Bus /org/a11y/bus org.a11y.Status IsEnabled b true");
    const std::string text = "Let's meet at the café tomorrow at ten and bring the draft.";
    const std::string file =
        std::string(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") + "/bench-sentence";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    auto reader = std::make_shared<tellwick::SystemAXValueReader>();
    auto chain = makeChain(reader, std::make_shared<tellwick::NoStrategyOverrides>());
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    double ours = 0, xdotool = 0;
    int exact = 0, xdotoolExact = 0;
    for (auto _ : state) {
        {
            auto zenity = std::make_unique<ZenityEntry>(*reader, "");
            const auto start = Clock::now();
            const auto outcome = chain.inject(text, {});
            const auto took = Clock::now() - start;
            ours += ms(took);
            state.SetIterationTime(std::chrono::duration<double>(took).count());
            exact += outcome.isSucceeded() && submittedExactly(*zenity, text);
        }
        {
            auto zenity = std::make_unique<ZenityEntry>(*reader, "");
            const auto start = Clock::now();
            shellOutput("xdotool type --file " + file);
            while (reader->focusedValue() != text && Clock::now() - start < 10s)
                std::this_thread::sleep_for(2ms);
            xdotool += ms(Clock::now() - start);
            xdotoolExact += submittedExactly(*zenity, text);
        }
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n;
    state.counters["xdotool_ms"] = xdotool / n;
    state.counters["ratio"] = xdotool > 0 ? ours / xdotool : 0;
    state.counters["exact"] = benchmark::Counter(exact, benchmark::Counter::kAvgIterations);
    state.counters["xdotool_exact"] = benchmark::Counter(xdotoolExact, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_InjectKeystroke500Mixed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InjectKeystroke2000Mixed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XdotoolType500Mixed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InjectPaste500Mixed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReleaseToTextBesideXdotool)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

}  // namespace
