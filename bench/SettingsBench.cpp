#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/BackgroundRunner.h"
#include "foundation/InMemoryDefaultsStore.h"
#include "foundation/ManualMainExecutor.h"
#include "settings/SettingsDictionary.h"
#include "settings/SettingsModel.h"
#include "settings/qt/SettingsView.h"
#include "store/LocalStore.h"
#include "support/TempFolder.h"
#include "support/qt/QtTestApplication.h"

namespace {

using namespace tellwick;

// A settings model over a real store, with the application's background threads and a main
// thread that the benchmark drives itself. The store is a file on disk, or in memory where only
// reading is measured and 5,000 seed rows would otherwise cost 5,000 disk syncs.
struct SettingsRig {
    enum class Storage { disk, memory };
    explicit SettingsRig(Storage storage)
        : store(storage == Storage::disk ? LocalStore::open(folder / "store.db") : LocalStore::inMemory()) {}

    std::shared_ptr<SettingsModel> make() {
        return SettingsModel::create(
            repositoryDictionary(store.dictionary()), defaults,
            [this] { return "id-" + std::to_string(++ids); }, [] { return std::int64_t{1700000000}; }, {},
            main, runner);
    }

    void fill(int count) {
        std::vector<Deferred<void>> saves;
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            saves.push_back(store.dictionary().save({.id = "seed-" + n,
                                                     .phrase = "phrase " + n,
                                                     .canonical = i % 3 ? "Canonical " + n : "phrase " + n}));
        }
        for (auto& save : saves) save.get();
    }

    // Runs main-thread tasks until the flag is set.
    void runMainUntil(const std::atomic<bool>& done) {
        while (!done) {
            if (main.runPending() == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }

    testing::TempFolder folder;
    LocalStore store;
    InMemoryDefaultsStore defaults;
    ManualMainExecutor main;
    ThreadPoolRunner runner{2};
    int ids = 0;
};

// Loading 5,000 terms from the store and rebuilding the Dictionary tab's list from them.
void BM_SettingsDictionaryReload(benchmark::State& state) {
    qtTestApplication();
    SettingsRig rig(SettingsRig::Storage::memory);
    rig.fill(static_cast<int>(state.range(0)));
    auto model = rig.make();
    SettingsView view(model);
    view.tabs()->setCurrentIndex(1);
    view.show();
    for (auto _ : state) {
        std::atomic<bool> done = false;
        model->dictionaryEditor().reloadDictionary([&] { done = true; });
        rig.runMainUntil(done);
        QCoreApplication::processEvents();  // the list lays out and paints
    }
    if (model->dictionaryEditor().entries().size() != static_cast<std::size_t>(state.range(0))) {
        state.SkipWithError("not every entry was loaded");
    }
}
BENCHMARK(BM_SettingsDictionaryReload)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One key typed into the "Heard as" field with 5,000 terms listed, until the window has repainted.
void BM_SettingsTypingWithLongList(benchmark::State& state) {
    qtTestApplication();
    SettingsRig rig(SettingsRig::Storage::memory);
    rig.fill(static_cast<int>(state.range(0)));
    auto model = rig.make();
    SettingsView view(model);
    view.tabs()->setCurrentIndex(1);
    view.show();
    std::atomic<bool> done = false;
    model->dictionaryEditor().reloadDictionary([&] { done = true; });
    rig.runMainUntil(done);
    QCoreApplication::processEvents();  // exposed and laid out before the first key
    auto* field = view.findChild<QLineEdit*>(QStringLiteral("heardAs"));
    if (!view.isVisible() || !field->isVisible()) state.SkipWithError("the field is not shown");
    int typed = 0;
    for (auto _ : state) {
        if (++typed % 40 == 0) field->clear();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(field, &press);
        QCoreApplication::sendEvent(field, &release);
        view.repaint();  // the whole window, not only the field the key changed
    }
}
BENCHMARK(BM_SettingsTypingWithLongList)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Importing a 1,000-line exchange file into a store on disk, from the call until the summary.
void BM_SettingsImport(benchmark::State& state) {
    SettingsRig rig(SettingsRig::Storage::disk);
    auto model = rig.make();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string text;
        const std::string prefix = "round" + std::to_string(++round) + " ";
        for (int i = 0; i < state.range(0); ++i)
            text += prefix + std::to_string(i) + "\tTerm " + std::to_string(i) + "\n";
        state.ResumeTiming();
        std::atomic<bool> done = false;
        DictionaryEditor::ImportCounts counts;
        model->dictionaryEditor().importDictionary(text, [&](DictionaryEditor::ImportCounts answer) {
            counts = answer;
            done = true;
        });
        rig.runMainUntil(done);
        if (counts.imported != state.range(0)) state.SkipWithError("not every line was imported");
    }
}
BENCHMARK(BM_SettingsImport)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Importing a 100,000-line exchange file chosen in the Dictionary tab, into a store on disk: the
// time the main thread spends on it, in total and in its longest task (what the window would
// stall for). Reading, parsing, the duplicate checks and the saves run off the main thread.
// With the second argument 1 the Dictionary tab is open, so its list takes in the new terms too.
void BM_SettingsImportMainThread(benchmark::State& state) {
    SettingsRig rig(SettingsRig::Storage::disk);
    auto model = rig.make();
    std::unique_ptr<SettingsView> view;
    if (state.range(1) == 1) {
        qtTestApplication();
        view = std::make_unique<SettingsView>(model);
        view->tabs()->setCurrentIndex(1);
        view->show();
    }
    int round = 0;
    double mainTotal = 0;
    double mainLongest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string prefix = "r" + std::to_string(++round) + "-";
        std::string text;
        for (int i = 0; i < state.range(0); ++i) text += prefix + std::to_string(i) + "\n";
        const auto path = rig.folder / ("import-" + std::to_string(round) + ".txt");
        std::ofstream(path, std::ios::binary) << text;
        state.ResumeTiming();

        using Clock = std::chrono::steady_clock;
        const auto onMain = [&](auto&& work) {
            const auto begun = Clock::now();
            const bool ran = work();
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
            if (ran) {
                mainTotal += ms;
                mainLongest = std::max(mainLongest, ms);
            }
        };
        std::atomic<bool> done = false;
        DictionaryEditor::ImportCounts counts;
        onMain([&] {
            model->dictionaryEditor().importDictionaryFile(path, [&](DictionaryEditor::ImportCounts answer) {
                counts = answer;
                done = true;
            });
            return true;
        });
        while (!done) {
            onMain([&] { return rig.main.runPending() > 0; });
            if (!done) std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        if (counts.imported != state.range(0)) state.SkipWithError("not every line was imported");
    }
    state.counters["main_ms"] = benchmark::Counter(mainTotal / static_cast<double>(state.iterations()));
    state.counters["main_longest_ms"] = mainLongest;
}
BENCHMARK(BM_SettingsImportMainThread)
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
