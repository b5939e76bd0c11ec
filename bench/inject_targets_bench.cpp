// Time to a judged landing (the chain's verdict) for 500 mixed characters with emoji, through the
// chain as the application wires it (its built-in order per application), into real targets;
// needs a desktop session:
//   tests/desktop/run-in-session build/default/bench/tellwick_bench
//   --benchmark_filter='Firefox|Chromium|Mousepad'
// Counters: "exact" is the share of insertions after which the target held exactly the text,
// "landed" the share the chain judged as landed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "../tests/injector/BrowserPage.h"
#include "../tests/injector/BrowserProcess.h"
#include "MixedText.h"
#include "foundation/Sleeper.h"
#include "injector/ChainOrchestrator.h"
#include "injector/linux/SystemAXValueReader.h"
#include "injector/linux/SystemAccessibilityAuthorizer.h"
#include "injector/linux/SystemStrategies.h"

namespace {

using namespace std::chrono_literals;
using tellwick::testing::Browser;
using tellwick::testing::shellOutput;

class BuiltInOrder final : public tellwick::StrategyOverrides {
  public:
    std::optional<std::vector<tellwick::InjectionStrategyKind>> order(
        const std::optional<std::string>&) override {
        return std::nullopt;
    }
};

std::unique_ptr<tellwick::ChainOrchestrator> applicationChain(
    std::shared_ptr<tellwick::SystemAXValueReader> reader) {
    auto sleeper = std::make_shared<tellwick::SystemSleeper>();
    return std::make_unique<tellwick::ChainOrchestrator>(tellwick::ChainOrchestrator::Options{
        .strategies = tellwick::defaultStrategies(reader, sleeper),
        .overrides = std::make_shared<BuiltInOrder>(),
        .reader = reader,
        .authorizer = std::make_shared<tellwick::SystemAccessibilityAuthorizer>(),
        .sleeper = sleeper,
        .landing = {.settleDelay = std::chrono::milliseconds(200)}});
}

bool inSession(benchmark::State& state) {
    if (std::getenv("DISPLAY")) {
        // As the user's grant does, before the target starts.
        shellOutput("busctl --user set-property org.a11y.Bus /org/a11y/bus org.a11y.Status IsEnabled b true");
        return true;
    }
    state.SkipWithError("needs a desktop session (tests/desktop/run-in-session)");
    return false;
}

// Into one of the page's fields; the truth is what the page reports.
void injectIntoBrowser(benchmark::State& state, Browser kind, const std::string& field = "textarea") {
    if (!inSession(state)) return;
    const auto text = mixedText(500);
    auto reader = std::make_shared<tellwick::SystemAXValueReader>();
    auto chain = applicationChain(reader);
    tellwick::testing::BrowserPage page;
    tellwick::testing::BrowserProcess browser(kind, page.url());
    if (!browser.activate()) {
        state.SkipWithError("the browser's window did not come up");
        return;
    }
    int exact = 0, landed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!page.focusEmpty(field)) {
            state.SkipWithError("the page did not take the focus");
            break;
        }
        state.ResumeTiming();
        const auto outcome = chain->inject(text, {});
        state.PauseTiming();
        landed += outcome.isSucceeded();
        exact +=
            page.waitFor([&](const tellwick::testing::PageState& s) { return s.fields.at(field) == text; },
                         5s)
                .has_value();
        state.ResumeTiming();
    }
    state.counters["exact"] = benchmark::Counter(exact, benchmark::Counter::kAvgIterations);
    state.counters["landed"] = benchmark::Counter(landed, benchmark::Counter::kAvgIterations);
}

void BM_InjectFirefox500Mixed(benchmark::State& state) {
    injectIntoBrowser(state, Browser::firefox);
}
void BM_InjectChromium500Mixed(benchmark::State& state) {
    injectIntoBrowser(state, Browser::chromium);
}
// Into a field whose paste listener calls preventDefault(): the paste waits out its bound, the
// field is seen unchanged, and the text is typed instead.
void BM_InjectChromiumRefusedPaste500Mixed(benchmark::State& state) {
    injectIntoBrowser(state, Browser::chromium, tellwick::testing::BrowserPage::refusingField);
}

// Into a new mousepad document (GtkSourceView); the truth is its text read back.
void BM_InjectMousepad500Mixed(benchmark::State& state) {
    if (!inSession(state)) return;
    const auto text = mixedText(500);
    auto reader = std::make_shared<tellwick::SystemAXValueReader>();
    auto chain = applicationChain(reader);
    tellwick::testing::ChildProcess mousepad(
        {"mousepad", "--disable-server"},
        {"GTK_IM_MODULE=gtk-im-context-simple", "XMODIFIERS=", "NO_AT_BRIDGE"});
    const auto ready = [&](const std::string& value) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (reader->frontmostBundleID() == std::optional<std::string>("Mousepad") &&
                reader->focusedValue() == value)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };
    if (!ready("")) {
        state.SkipWithError("mousepad's document did not come up");
        return;
    }
    int exact = 0, landed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        shellOutput("xdotool key ctrl+a Delete");
        if (!ready("")) {
            state.SkipWithError("mousepad's document was not emptied");
            break;
        }
        state.ResumeTiming();
        const auto outcome = chain->inject(text, {});
        state.PauseTiming();
        landed += outcome.isSucceeded();
        exact += reader->focusedValue() == text;
        state.ResumeTiming();
    }
    state.counters["exact"] = benchmark::Counter(exact, benchmark::Counter::kAvgIterations);
    state.counters["landed"] = benchmark::Counter(landed, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_InjectFirefox500Mixed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InjectChromium500Mixed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InjectChromiumRefusedPaste500Mixed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InjectMousepad500Mixed)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
