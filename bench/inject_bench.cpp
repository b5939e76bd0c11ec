// Injection into a real zenity entry; needs a desktop session:
//   tests/desktop/run-in-session build/default/bench/tellwick_bench --benchmark_filter=Inject
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "../tests/injector/ZenityEntry.h"
#include "foundation/Sleeper.h"
#include "injector/ChainOrchestrator.h"
#include "injector/SystemAXValueReader.h"
#include "injector/SystemAccessibilityAuthorizer.h"
#include "injector/SystemStrategies.h"

namespace {

using namespace std::chrono_literals;
using tellwick::InjectionStrategyKind;
using tellwick::testing::shellOutput;
using tellwick::testing::ZenityEntry;

// 500 characters: accents, CJK, emoji, punctuation, no line breaks.
std::string mixedText() {
    const std::string words[] = {"Grüße",  "aus",    "Zürich",   "—",    "naïve",  "café",   "déjà",   "vu",
                                 "你好",   "世界",   "数据",     "很好", "我们",   "明天",   "见面",   "😀",
                                 "👍",      "ñandú",  "“quoted”", "Øre",  "straße", "façade", "日本語", "入力",
                                 "テスト", "Ελλάδα", "Москва",   "€5",   "½",      "✓"};
    std::string text;
    std::size_t count = 0, i = 0;
    while (true) {
        const std::string& w = words[i++ % std::size(words)];
        const std::string piece = (text.empty() ? "" : " ") + w;
        std::size_t pieceCount = 0;
        for (unsigned char c : piece) pieceCount += (c & 0xC0) != 0x80;
        if (count + pieceCount > 500) break;
        text += piece;
        count += pieceCount;
    }
    while (count < 500) {
        text += "a";
        ++count;
    }
    return text;
}

class Order final : public tellwick::StrategyOverrides {
  public:
    explicit Order(InjectionStrategyKind kind) : kind_(kind) {}
    std::optional<std::vector<InjectionStrategyKind>> order(const std::optional<std::string>&) override {
        return std::vector<InjectionStrategyKind>{kind_};
    }

  private:
    InjectionStrategyKind kind_;
};

bool submittedExactly(ZenityEntry& zenity, const std::string& text) {
    return zenity.submit() == text;
}

// From the request to a verified landing, through the chain with one technique.
void injectThroughChain(benchmark::State& state, InjectionStrategyKind kind) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs a desktop session (tests/desktop/run-in-session)");
        return;
    }
    const auto text = mixedText();
    auto reader = std::make_shared<tellwick::SystemAXValueReader>();
    auto sleeper = std::make_shared<tellwick::SystemSleeper>();
    tellwick::ChainOrchestrator chain(
        tellwick::defaultStrategies(reader, sleeper), std::make_shared<Order>(kind), reader,
        std::make_shared<tellwick::SystemAccessibilityAuthorizer>(), 200'000'000, nullptr, sleeper);
    int exact = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto zenity = std::make_unique<ZenityEntry>(*reader, "");
        state.ResumeTiming();
        const auto outcome = chain.inject(text, {});
        state.PauseTiming();
        exact += outcome.isSucceeded() && submittedExactly(*zenity, text);
        state.ResumeTiming();
    }
    state.counters["exact"] = benchmark::Counter(exact, benchmark::Counter::kAvgIterations);
}

void BM_InjectKeystroke500Mixed(benchmark::State& state) {
    injectThroughChain(state, InjectionStrategyKind::keystroke);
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

BENCHMARK(BM_InjectKeystroke500Mixed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XdotoolType500Mixed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InjectPaste500Mixed)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
