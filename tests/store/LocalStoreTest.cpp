/*
 * Covers how LocalStore opens its SQLite file, namely folder and file permissions, the default
 * path, and turning each open failure into a storeUnavailable TWXError that carries the path and
 * leaves foreign files untouched, and how its data operations behave. Operations return Deferred
 * results that a test either waits on with get() or observes through onReady; the store runs them
 * on a thread of its own in call order, which the ordering tests depend on. StoreFixture supplies
 * an opened store with helpers that add terms, log rows and corrections, count rows in a table and
 * reach the raw database.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "StoreFixture.h"
#include "foundation/TWXError.h"
#include "store/DatabaseError.h"

namespace tellwick {
namespace {

using testing::StoreFixture;
using testing::TempFolder;

TEST(LocalStoreTest, OpeningCreatesTheFolderChainAndAPrivateFile) {
    StoreFixture fixture;
    struct stat info {};
    ASSERT_EQ(::stat(fixture.path().c_str(), &info), 0);
    // Only permission bits are compared: the file is readable and writable by its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The history is the user's alone: every folder the store makes for it is 0700 whatever the umask
// lets through, and a folder that was already there keeps the mode its owner gave it.
TEST(LocalStoreTest, TheFoldersItMakesArePrivateAndTheOnesThatExistedKeepTheirMode) {
    TempFolder folder;
    const auto existing = folder / "share";
    std::filesystem::create_directory(existing);
    ASSERT_EQ(::chmod(existing.c_str(), 0751), 0);
    // Umask 022 would let a new folder come out 0755, so the 0700 expectations show the store sets
    // the mode itself; the old umask is restored before checking.
    const ::mode_t umask = ::umask(022);
    // The first path needs one new folder under an existing one, the second a whole chain of
    // missing folders.
    LocalStore::open(existing / "Tellwick" / "store.db");
    LocalStore::open(folder / "home" / ".local" / "share" / "Tellwick" / "store.db");
    ::umask(umask);

    const std::pair<std::filesystem::path, unsigned> expected[] = {
        {existing, 0751u},
        {existing / "Tellwick", 0700u},
        {folder / "home", 0700u},
        {folder / "home" / ".local", 0700u},
        {folder / "home" / ".local" / "share", 0700u},
        {folder / "home" / ".local" / "share" / "Tellwick", 0700u},
    };
    for (const auto& [path, mode] : expected) {
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_mode & 0777, mode) << path;
    }
}

TEST(LocalStoreTest, OpenFailuresBecomeStoreUnavailableWithThePathAndNeverCrash) {
    TempFolder folder;
    {
        std::ofstream(folder / "notes.db")
            << "These are my notes, not a database. Long enough to have a header.\n";
        std::ofstream(folder / "plain-file") << "x";
    }
    // Refused at once, not waited on for a writer or reader that never comes.
    ASSERT_EQ(::mkfifo((folder / "fifo.db").c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "folder.db");
    // Four different failures: a text file where the database should be, a parent path running
    // through a regular file, a FIFO, and a directory.
    for (const auto& path : {folder / "notes.db", folder.path() / "plain-file" / "Tellwick" / "store.db",
                             folder / "fifo.db", folder / "folder.db"}) {
        SCOPED_TRACE(path);
        try {
            LocalStore::open(path);
            ADD_FAILURE() << "opened";
        } catch (const TWXError& error) {
            EXPECT_EQ(error.code, TWXError::Code::storeUnavailable);
            EXPECT_EQ(
                error.userMessage,
                "Couldn't open local storage. Some history and dictionary features may be unavailable.");
            // rfind at position 0 only matches at the start, so this checks the detail begins with
            // the prefix and path while leaving the underlying error text free.
            EXPECT_EQ(error.debugDetail.rfind("LocalStore open/migrate failed at " + path.string() + ": ", 0),
                      0u)
                << error.debugDetail;
        }
    }
    // The foreign file is left exactly as it was.
    std::ifstream notes(folder / "notes.db");
    std::string line;
    std::getline(notes, line);
    EXPECT_EQ(line, "These are my notes, not a database. Long enough to have a header.");
    EXPECT_TRUE(std::filesystem::is_fifo(folder / "fifo.db"));
}

// SQLite reads the journal of an existing store when it opens it; a FIFO there has no writer and
// would hold the opening thread for ever.
TEST(LocalStoreTest, AFifoBesideAnExistingStoreIsRefusedAndLeftAlone) {
    TempFolder folder;
    const auto path = folder / "store.db";
    // get() waits for the save, so the store holds one term before any FIFO appears.
    LocalStore::open(path).dictionary().save({.id = "T", .phrase = "kube", .canonical = "Kubernetes"}).get();
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        SCOPED_TRACE(suffix);
        // Each companion name is the database path plus the suffix; one FIFO at a time, so each
        // failure names its own file.
        const std::filesystem::path fifo = path.string() + suffix;
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        try {
            LocalStore::open(path);
            ADD_FAILURE() << "opened";
        } catch (const TWXError& error) {
            EXPECT_EQ(error.code, TWXError::Code::storeUnavailable);
            EXPECT_EQ(error.debugDetail, "LocalStore open/migrate failed at " + path.string() + ": " +
                                             fifo.string() + " is not a regular file");
        }
        EXPECT_TRUE(std::filesystem::is_fifo(fifo));
        // Removing it lets the next suffix start from the valid store alone.
        std::filesystem::remove(fifo);
    }
    // Nothing was lost: without the FIFO the store opens with its term.
    EXPECT_EQ(LocalStore::open(path).dictionary().all().get().size(), 1u);
}

TEST(LocalStoreTest, TheDefaultPathFollowsXdgDataHome) {
    struct Case {
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::string expected;
    };
    // An absolute XDG value is used as is; an unset or relative one falls back to .local/share
    // under home.
    const Case cases[] = {
        {"/data", "/home/ann", "/data/Tellwick/store.db"},
        {std::nullopt, "/home/ann", "/home/ann/.local/share/Tellwick/store.db"},
        {"relative/dir", "/home/ann", "/home/ann/.local/share/Tellwick/store.db"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LocalStore::defaultPath(c.xdg, c.home), c.expected);
    }
}

TEST(LocalStoreTest, PurgeDropsOldRowsKeepsTheCutoffAndCascadesToCorrections) {
    StoreFixture f;
    f.term("T", "kube", "Kubernetes");
    f.log("old", 999);
    f.log("atCutoff", 1000);
    f.log("new", 2000);
    f.correction("oldCorrection", std::nullopt, 500);
    f.correction("newCorrectionOfOldLog", "old", 3000);
    f.correction("keptCorrection", "new", 3000);

    // Log rows before 1000 go and the one at exactly 1000 stays; a correction of a removed row
    // goes even though its own time is later, the old correction without a log row goes too, and
    // the dictionary is untouched.
    f.store.purge(1000).get();

    std::vector<std::string> logIDs;
    for (const auto& entry : f.store.dictationLog().recent(10).get()) logIDs.push_back(entry.id);
    // recent() lists newest first.
    EXPECT_EQ(logIDs, (std::vector<std::string>{"new", "atCutoff"}));
    const auto kept = f.store.corrections().corrections("new").get();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].id, "keptCorrection");
    EXPECT_EQ(f.count("corrections"), 1);
    EXPECT_EQ(f.count("dictionary_entries"), 1);

    // A cutoff past every row empties log and corrections but still leaves the dictionary.
    f.store.purge(1'000'000).get();
    EXPECT_EQ(f.count("dictation_log"), 0);
    EXPECT_EQ(f.count("corrections"), 0);
    EXPECT_EQ(f.count("dictionary_entries"), 1);
}

TEST(LocalStoreTest, PurgeCapsTheLogAtTenThousandRowsDroppingTheOldest) {
    // Rows exactly at the cap and five over it; every created_at is at least 5000, far above the
    // cutoff of 100, so only the cap can remove rows.
    for (const std::int64_t rows : {10'000, 10'005}) {
        SCOPED_TRACE(rows);
        StoreFixture f;
        {
            auto db = f.raw();
            // One transaction for all inserts; reset() lets the prepared statement take the next
            // row.
            Transaction write(db);
            auto insert = db.prepare("INSERT INTO dictation_log (id, created_at, success) VALUES (?, ?, 1)");
            for (std::int64_t i = 0; i < rows; ++i) {
                insert.bindAll("L" + std::to_string(i), 5000 + i).run();
                insert.reset();
            }
            write.commit();
        }
        f.store.purge(100).get();
        EXPECT_EQ(f.store.dictationLog().count().get(), 10'000);
        const auto newest = f.store.dictationLog().recent(rows).get();
        // back() is the oldest kept row: with 10,005 rows the five oldest go, leaving 5000 +
        // 10,005 - 10,000 = 5005; with 10,000 rows it stays 5000.
        EXPECT_EQ(newest.back().createdAt, 5000 + rows - 10'000);
    }
}

TEST(LocalStoreTest, ClearKeepsTheDictionaryAndWipeEmptiesEverything) {
    StoreFixture f;
    f.store.clearCapturedData().get();  // empty tables are fine
    f.term("T", "kube");
    f.log("L", 1);
    f.correction("C", "L", 1);
    f.store.clearCapturedData().get();
    EXPECT_EQ(f.count("dictation_log") + f.count("corrections"), 0);
    EXPECT_EQ(f.count("dictionary_entries"), 1);

    f.log("L2", 1);
    f.correction("C2", "L2", 1);
    f.store.wipeAll().get();
    EXPECT_EQ(f.count("dictation_log") + f.count("corrections") + f.count("dictionary_entries"), 0);
}

TEST(LocalStoreTest, AWipeThatFailsHalfWayLeavesEveryTableAsItWas) {
    StoreFixture f;
    f.term("T", "kube");
    f.log("L", 1);
    f.correction("C", "L", 1);
    // The trigger aborts any delete from dictionary_entries, so the wipe fails whatever order it
    // deletes tables in; the counts after show the other two tables left as they were.
    f.raw().execute(
        "CREATE TRIGGER refuse BEFORE DELETE ON dictionary_entries BEGIN SELECT RAISE(ABORT, 'refused'); "
        "END");

    EXPECT_THROW(f.store.wipeAll().get(), DatabaseError);
    EXPECT_EQ(f.count("corrections"), 1);
    EXPECT_EQ(f.count("dictation_log"), 1);
    EXPECT_EQ(f.count("dictionary_entries"), 1);
}

TEST(LocalStoreTest, OperationsRunInCallOrderSoACorrectionNeverOvertakesItsLogRow) {
    StoreFixture f;
    std::vector<Deferred<void>> pending;
    // All hundred operations are queued before any is awaited; each correction points at the log
    // row queued just before it, so it succeeds only if the store keeps call order.
    for (int i = 0; i < 50; ++i) {
        const std::string id = "L" + std::to_string(i);
        pending.push_back(f.store.dictationLog().insert({.id = id, .createdAt = i}, false));
        pending.push_back(f.store.corrections().insert({.id = "C" + std::to_string(i),
                                                        .dictationID = id,
                                                        .originalText = "a",
                                                        .correctedText = "b",
                                                        .diff = "{}"}));
    }
    for (auto& p : pending) EXPECT_NO_THROW(p.get());
    EXPECT_EQ(f.count("corrections"), 50);
}

// The store hands each answer on itself, on its own thread as the operation ends, in call order:
// no thread has to wait for it.
TEST(LocalStoreTest, TheStoresThreadHandsEachAnswerOnAsItsOperationEnds) {
    StoreFixture f;
    std::mutex mutex;
    std::vector<std::string> answers;
    std::set<std::thread::id> threads;
    // Records each callback's text and thread under the mutex, since callbacks run off the test's
    // thread.
    const auto answer = [&](std::string what) {
        std::lock_guard lock(mutex);
        answers.push_back(std::move(what));
        threads.insert(std::this_thread::get_id());
    };
    f.store.dictationLog().insert({.id = "L1", .createdAt = 1}, false).onReady([&](Outcome<void> written) {
        answer(written.ok() ? "written" : "not written");
    });
    // This correction names a log row that does not exist, so its write is refused and the Outcome
    // is not ok.
    f.store.corrections()
        .insert(
            {.id = "C1", .dictationID = "missing", .originalText = "a", .correctedText = "b", .diff = "{}"})
        .onReady([&](Outcome<void> written) { answer(written.ok() ? "orphan written" : "orphan refused"); });
    f.store.dictationLog().count().onReady(
        [&](Outcome<std::int64_t> rows) { answer("rows " + std::to_string(rows.value())); });
    // The answers are read only after the queue is reported drained within ten seconds.
    ASSERT_TRUE(f.store.waitForQueued(std::chrono::seconds(10)));
    std::lock_guard lock(mutex);
    EXPECT_EQ(answers, (std::vector<std::string>{"written", "orphan refused", "rows 1"}));
    // A single thread ran every callback, and it is not the test's thread.
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

TEST(LocalStoreTest, ManyThreadsShareTheOneConnection) {
    StoreFixture f;
    std::vector<std::jthread> writers;
    for (int t = 0; t < 4; ++t) {
        // Four threads each insert 25 distinctly named log rows and read the dictionary between
        // writes, all through one store.
        writers.emplace_back([&f, t] {
            for (int i = 0; i < 25; ++i) {
                f.store.dictationLog()
                    .insert({.id = std::to_string(t) + "-" + std::to_string(i), .createdAt = i}, true)
                    .get();
                f.store.dictionary().all().get();
            }
        });
    }
    // Clearing the vector joins each jthread, so all 100 inserts are done before counting.
    writers.clear();
    EXPECT_EQ(f.store.dictationLog().count().get(), 100);
}

TEST(LocalStoreTest, AnInMemoryStoreWorksAndVanishes) {
    auto store = LocalStore::inMemory();
    store.dictationLog().insert({.id = "L", .createdAt = 1}, true).get();
    EXPECT_EQ(store.dictationLog().count().get(), 1);
    // A second in-memory store starts empty, sharing nothing with the first.
    EXPECT_EQ(LocalStore::inMemory().dictationLog().count().get(), 0);
}

}  // namespace
}  // namespace tellwick
