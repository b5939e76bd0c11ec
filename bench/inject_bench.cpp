// Injection into a real zenity entry; needs a desktop session:
//   tests/desktop/run-in-session build/default/bench/tellwick_bench --benchmark_filter=Inject
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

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

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Milliseconds from `start` until the focused field reads `text`, looked at as often as the reader
// answers; nothing when it does not within 10 s.
std::optional<double> untilTheFieldHolds(tellwick::SystemAXValueReader& reader, const std::string& text,
                                         Clock::time_point start) {
    while (reader.focusedValue() != text) {
        if (Clock::now() - start > 10s) return std::nullopt;
        std::this_thread::sleep_for(2ms);
    }
    return millisecondsSince(start);
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Release-to-text for a sentence of dictation, beside `xdotool type` (its default 12 ms between
// keys) of the same ASCII sentence, in the same run and on the same desktop. Both sides are timed
// over the same span, measured the same way: from the moment the text is handed over (in the
// program, right after the key's release and the recognition; xdotool's process started) until a
// look at the zenity entry finds it holding the whole text. A run whose field never holds the text,
// or whose entry submits anything else, is counted as failed and left out of its side's times.
// Counters: each side's median in milliseconds over its exact runs, "ratio" (ours over xdotool's),
// our chain's median until its verdict, and each side's failed runs. The iteration time is ours.
void BM_ReleaseToTextBesideXdotool(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs a desktop session (tests/desktop/run-in-session)");
        return;
    }
    shellOutput("busctl --user set-property org.a11y.Bus /org/a11y/bus org.a11y.Status IsEnabled b true");
    const std::string text = "Let's meet at the cafe tomorrow at ten and bring the draft.";
    const std::string file =
        std::string(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") + "/bench-sentence";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    auto reader = std::make_shared<tellwick::SystemAXValueReader>();
    auto chain = makeChain(reader, std::make_shared<tellwick::NoStrategyOverrides>());
    std::vector<double> ours, oursVerdict, xdotool;
    int oursFailed = 0, xdotoolFailed = 0;
    for (auto _ : state) {
        {
            auto zenity = std::make_unique<ZenityEntry>(*reader, "");
            if (!zenity->ready()) {
                state.SkipWithError("the zenity entry never got ready");
                return;
            }
            const auto start = Clock::now();
            std::optional<double> shown;
            bool succeeded = false;
            double verdict = 0;
            {
                std::jthread injecting([&] {
                    succeeded = chain.inject(text, {}).isSucceeded();
                    verdict = millisecondsSince(start);
                });
                shown = untilTheFieldHolds(*reader, text, start);
            }
            state.SetIterationTime((shown ? *shown : millisecondsSince(start)) / 1000);
            if (shown && succeeded && submittedExactly(*zenity, text)) {
                ours.push_back(*shown);
                oursVerdict.push_back(verdict);
            } else {
                ++oursFailed;
            }
        }
        {
            auto zenity = std::make_unique<ZenityEntry>(*reader, "");
            if (!zenity->ready()) {
                state.SkipWithError("the zenity entry never got ready");
                return;
            }
            const auto start = Clock::now();
            tellwick::testing::ChildProcess typing({"xdotool", "type", "--file", file});
            const auto shown = untilTheFieldHolds(*reader, text, start);
            typing.outputAtExit();
            if (shown && submittedExactly(*zenity, text)) {
                xdotool.push_back(*shown);
            } else {
                ++xdotoolFailed;
            }
        }
    }
    const double oursMedian = median(ours), xdotoolMedian = median(xdotool);
    state.counters["ours_ms"] = oursMedian;
    state.counters["ours_verdict_ms"] = median(oursVerdict);
    state.counters["xdotool_ms"] = xdotoolMedian;
    state.counters["ratio"] = xdotoolMedian > 0 ? oursMedian / xdotoolMedian : 0;
    state.counters["ours_failed"] = oursFailed;
    state.counters["xdotool_failed"] = xdotoolFailed;
}

BENCHMARK(BM_InjectKeystroke500Mixed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InjectKeystroke2000Mixed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XdotoolType500Mixed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InjectPaste500Mixed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReleaseToTextBesideXdotool)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace
