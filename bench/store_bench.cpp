/*
 * Benchmarks the local store and the dictionary code: compiling and scanning the snapper's
 * pattern, building bias terms, the launch purge under the log cap, a 1,000-line import saved line
 * by line or in one batch, and reading every dictionary entry. `dictionary` makes the entries and
 * `text` makes the input that mentions them. `fill` writes rows through its own connection, so the
 * store under test finds them already on disk. Each benchmark pauses timing for its setup and its
 * checks, so only the store call itself is measured.
 */
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "store/Database.h"
#include "store/DictionaryExporter.h"
#include "store/DictionarySnapper.h"
#include "store/DictionaryTerms.h"
#include "store/LocalStore.h"
#include "support/TempFolder.h"

namespace {

using namespace tellwick;

// Entries numbered from 0: count 3 gives ids "0" to "2", phrases "term0" to "term2" and canonicals
// "Term0" to "Term2". These are the phrases that `text` puts into its output.
std::vector<DictionaryEntry> dictionary(std::int64_t count) {
    std::vector<DictionaryEntry> entries;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        entries.push_back({.id = n, .phrase = "term" + n, .canonical = "Term" + n});
    }
    return entries;
}

// Dictated-looking text of about the given length, with a dictionary phrase every tenth word.
std::string text(std::int64_t characters, std::int64_t entries, bool cjk) {
    static const char* words[] = {"the", "deploy", "cluster", "tomorrow", "please", "send", "notes", "about"};
    // A fixed seed, so every run scans the same text and runs can be compared.
    std::mt19937 random(1);
    std::string out;
    std::int64_t count = 0;
    // The check is on bytes and runs before each word is added, so the output can overshoot
    // `characters` by one word and its space.
    while (static_cast<std::int64_t>(out.size()) < characters) {
        // Every tenth word (count 10, 20, …) is a dictionary phrase: with entries = 10 it is one
        // of term0 to term9. `entries` must not be zero, because it is the modulus.
        if (++count % 10 == 0) {
            out += "term" + std::to_string(random() % entries);
        } else if (cjk) {
            // The cjk case writes one fixed run of CJK characters in place of each English word.
            out += "\u6211\u8981\u559D\u6C34";
        } else {
            out += words[random() % 8];
        }
        out += ' ';
    }
    return out;
}

void BM_SnapperCompile(benchmark::State& state) {
    const auto entries = dictionary(state.range(0));
    // The snapper is built inside the loop, so each iteration times one full compile.
    for (auto _ : state) benchmark::DoNotOptimize(DictionarySnapper(entries));
}
BENCHMARK(BM_SnapperCompile)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Entries × characters, with the pattern compiled once as the application keeps it.
void BM_SnapperScan(benchmark::State& state) {
    // Built once, outside the loop, so only `snap` is timed.
    const DictionarySnapper snapper(dictionary(state.range(0)));
    const auto input = text(state.range(1), state.range(0), state.range(2) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(snapper.snap(input));
}
// The first product gives 4 × 3 Latin-text cases. The second adds 1,000 entries over CJK text of
// 2,000 and 20,000 characters.
BENCHMARK(BM_SnapperScan)
    ->ArgsProduct({{10, 100, 1000, 10000}, {200, 2000, 20000}, {0}})
    ->ArgsProduct({{1000}, {2000, 20000}, {1}})
    ->ArgNames({"entries", "chars", "cjk"})
    ->Unit(benchmark::kMillisecond);

void BM_BiasTerms(benchmark::State& state) {
    const auto entries = dictionary(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(DictionaryTerms::biasTerms(entries));
}
BENCHMARK(BM_BiasTerms)->Arg(10000)->Unit(benchmark::kMillisecond);

// Rows written straight through a second connection, in one transaction.
void fill(const std::filesystem::path& file, std::int64_t rows, bool withCorrections) {
    // The file must already have the schema: BM_Purge opens and closes a LocalStore on it first.
    auto db = Database::open(file.string());
    // One transaction, so 20,000 inserts don't each pay for their own commit.
    Transaction write(db);
    auto log = db.prepare("INSERT INTO dictation_log (id, created_at, success) VALUES (?, ?, 1)");
    auto correction = db.prepare(
        "INSERT INTO corrections (id, dictation_id, original_text, corrected_text, diff, captured_at) "
        "VALUES (?, ?, 'I red it', 'I read it', '{}', ?)");
    for (std::int64_t i = 0; i < rows; ++i) {
        const std::string id = "L" + std::to_string(i);
        // Timestamps rise with i. The reset lets the same statement be bound again for the next
        // row.
        log.bindAll(id, 1'000'000 + i).run();
        log.reset();
        if (withCorrections) {
            // Each correction points at the log row just written.
            correction.bindAll("C" + std::to_string(i), id, 1'000'000 + i).run();
            correction.reset();
        }
    }
    write.commit();
}

// The launch purge on a real file: nothing old, only the cap at work.
void BM_Purge(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        tellwick::testing::TempFolder folder;
        const auto file = folder / "store.db";
        { auto store = LocalStore::open(file); }
        fill(file, state.range(0), state.range(1) != 0);
        auto store = LocalStore::open(file);
        state.ResumeTiming();
        // Only the purge is timed. Opening the store and filling it happen while timing is paused.
        store.purge(0).get();
        state.PauseTiming();
        // The run counts only if the purge left exactly LocalStore::maxDictationLogRows log rows.
        if (store.dictationLog().count().get() != LocalStore::maxDictationLogRows)
            state.SkipWithError("cap missed");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Purge)
    ->Args({10005, 0})
    ->Args({20000, 1})
    ->ArgNames({"rows", "corrections"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The settings import of a 1,000-line file on the disk the temporary folder is on: each parsed
// line saved as its own write (batch=0), or all of them with saveEach in one write (batch=1).
void BM_Import1000Lines(benchmark::State& state) {
    std::string file;
    // Tab-separated lines of the form "termN\tTermN".
    for (int i = 0; i < 1000; ++i) file += "term" + std::to_string(i) + "\tTerm" + std::to_string(i) + "\n";
    const bool batch = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        tellwick::testing::TempFolder folder;
        auto store = LocalStore::open(folder / "store.db");
        state.ResumeTiming();
        std::vector<DictionaryEntry> entries;
        // Parsing is inside the timed part, as it is part of an import. The ids come from the
        // vector's size, so they run from 0 to 999.
        for (const auto& [phrase, canonical] : DictionaryExporter::parse(file)) {
            entries.push_back(
                {.id = std::to_string(entries.size()), .phrase = phrase, .canonical = canonical});
        }
        if (batch) {
            benchmark::DoNotOptimize(store.dictionary().saveEach(std::move(entries)).get());
        } else {
            for (auto& entry : entries) store.dictionary().save(std::move(entry)).get();
        }
        state.PauseTiming();
        // Checked while timing is paused: both ways must leave all 1,000 entries in the store.
        if (store.dictionary().all().get().size() != 1000) state.SkipWithError("lines lost");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Import1000Lines)->ArgName("batch")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DictionaryAll(benchmark::State& state) {
    tellwick::testing::TempFolder folder;
    // Opened first so the schema exists. The rows are then inserted through a second connection
    // that closes at the end of the block.
    auto store = LocalStore::open(folder / "store.db");
    {
        auto db = Database::open((folder / "store.db").string());
        Transaction write(db);
        auto insert = db.prepare(
            "INSERT INTO dictionary_entries (id, phrase, canonical, source, created_at, updated_at) "
            "VALUES (?, ?, ?, 'manual', 1, 1)");
        for (const auto& e : dictionary(state.range(0))) {
            insert.bindAll(e.id, e.phrase, e.canonical).run();
            insert.reset();
        }
        write.commit();
    }
    // Only the read of all entries is timed.
    for (auto _ : state) benchmark::DoNotOptimize(store.dictionary().all().get());
}
BENCHMARK(BM_DictionaryAll)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
