/*
 * Tests for the dictionary, dictation log and correction repositories, run against a real database
 * file through StoreFixture. Each test builds rows with the fixture's helpers and then checks them
 * through the repositories' own reads or through a second raw connection. Unique, primary-key and
 * foreign-key refusals are checked by the extended SQLite code that constraintOf pulls out of the
 * DatabaseError. The same rules are also checked through the fixture's helpers: ASCII-only case
 * folding for phrases, byte-wise ordering, and per-row decoding failures.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>

#include "StoreFixture.h"
#include "foundation/Log.h"
#include "store/DatabaseError.h"

namespace tellwick {
namespace {

using testing::StoreFixture;

// Runs a write and returns the extended SQLite code of the DatabaseError it throws, or SQLITE_OK
// when it returns normally; any other exception still propagates to the test.
int constraintOf(const std::function<void()>& write) {
    try {
        write();
    } catch (const DatabaseError& error) {
        return error.extendedCode;
    }
    return SQLITE_OK;
}

TEST(DictionaryRepositoryTest, SaveInsertsThenUpdatesByIdAndRefusesAnAsciiCaseCollision) {
    StoreFixture f;
    DictionaryEntry entry{.id = "A",
                          .phrase = "Kubernetes",
                          .canonical = "K8s",
                          .phoneticHint = "koo-ber",
                          .weight = 2.5,
                          .source = DictionaryEntry::Source::suggested,
                          .createdAt = 10,
                          .updatedAt = 11};
    // The first save inserts because no row has id "A"; the second save with the same id updates
    // that row in place.
    f.store.dictionary().save(entry).get();
    // The update overwrites createdAt as well, so the stored row must match the changed entry
    // field for field, 5 included.
    entry.canonical = "Kubernetes";
    entry.createdAt = 5;
    f.store.dictionary().save(entry).get();
    EXPECT_EQ(f.store.dictionary().all().get(), std::vector<DictionaryEntry>{entry});
    EXPECT_EQ(f.store.dictionary().find("A").get(), entry);
    EXPECT_EQ(f.store.dictionary().find("nope").get(), std::nullopt);

    // "kubernetes" differs from the stored "Kubernetes" only in ASCII case, so the unique index on
    // phrase refuses the new id "B".
    EXPECT_EQ(constraintOf([&] { f.term("B", "kubernetes"); }), SQLITE_CONSTRAINT_UNIQUE);
    // Non-ASCII capitals are not folded by the index: both spellings may be stored.
    f.term("C", "Émile");
    // "Émile" and "émile" differ only in a non-ASCII capital, so this insert succeeds, giving
    // three rows: A, C and D.
    f.term("D", "émile");
    EXPECT_EQ(f.store.dictionary().all().get().size(), 3u);
    // Renaming an entry into a collision fails and leaves the row as it was.
    EXPECT_EQ(constraintOf([&] { f.term("C", "KUBERNETES"); }), SQLITE_CONSTRAINT_UNIQUE);
    // The failed rename left the stored phrase of C unchanged.
    EXPECT_EQ(f.store.dictionary().find("C").get()->phrase, "Émile");
}

// The database header's file change counter: one more for every committed write.
std::uint32_t commitsOf(const std::filesystem::path& file) {
    // Bytes 24 to 27 of the header hold the counter big-endian, so bytes 0, 0, 1, 2 read as 258.
    std::ifstream in(file, std::ios::binary);
    unsigned char header[28] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    return std::uint32_t{header[24]} << 24 | std::uint32_t{header[25]} << 16 |
           std::uint32_t{header[26]} << 8 | header[27];
}

// saveEach writes a whole batch in one transaction and reports each entry's outcome separately, so
// a refused entry does not undo the others.
TEST(DictionaryRepositoryTest, SaveEachKeepsEveryEntrysOwnOutcomeInOneCommit) {
    StoreFixture f;
    f.term("old", "Kubernetes", "K8s");
    struct Line {
        DictionaryEntry entry;
        // Entry "2" collides with the existing row "old", which still has phrase "Kubernetes" at
        // that point because its update comes last in the batch. Entry "4" collides with "3",
        // saved earlier in the same batch.
        int failure;  // the constraint that refuses it, or SQLITE_OK
    };
    const std::vector<Line> lines = {
        {{.id = "1", .phrase = "tellwick", .canonical = "Tellwick"}, SQLITE_OK},
        {{.id = "2", .phrase = "KUBERNETES", .canonical = "k8s"}, SQLITE_CONSTRAINT_UNIQUE},  // taken before
        {{.id = "3", .phrase = "postgres", .canonical = "PostgreSQL"}, SQLITE_OK},
        {{.id = "4", .phrase = "Postgres", .canonical = "PG"}, SQLITE_CONSTRAINT_UNIQUE},  // taken just now
        {{.id = "old", .phrase = "kube", .canonical = "K8s"}, SQLITE_OK},                  // an update by id
    };
    std::vector<DictionaryEntry> entries;
    for (const auto& line : lines) entries.push_back(line.entry);

    const auto before = commitsOf(f.path());
    // outcomes holds one exception_ptr per entry, in input order; a null pointer means that entry
    // was saved.
    const auto outcomes = f.store.dictionary().saveEach(entries).get();
    // Exactly one more commit shows the whole batch went through a single transaction, refused
    // entries included.
    EXPECT_EQ(commitsOf(f.path()), before + 1);

    ASSERT_EQ(outcomes.size(), lines.size());
    std::vector<DictionaryEntry> saved;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(constraintOf([&] {
                      // A null outcome returns without throwing, so constraintOf yields SQLITE_OK
                      // for saved entries.
                      if (outcomes[i]) std::rethrow_exception(outcomes[i]);
                  }),
                  lines[i].failure);
        if (lines[i].failure == SQLITE_OK) saved.push_back(lines[i].entry);
    }
    // all() returns rows ordered by phrase, so the expected list is sorted the same way: kube,
    // postgres, tellwick.
    std::sort(saved.begin(), saved.end(), [](const auto& a, const auto& b) { return a.phrase < b.phrase; });
    EXPECT_EQ(f.store.dictionary().all().get(), saved);
}

TEST(DictionaryRepositoryTest, AllSortsByteWiseAndDeleteOfAnUnknownIdIsNoError) {
    StoreFixture f;
    for (const auto& [id, phrase] : std::vector<std::pair<std::string, std::string>>{
             {"1", "beta"}, {"2", "Zeta"}, {"3", "alpha"}, {"4", "Émile"}}) {
        f.term(id, phrase);
    }
    std::vector<std::string> phrases;
    for (const auto& e : f.store.dictionary().all().get()) phrases.push_back(e.phrase);
    // Ordering is by byte value: 'Z' (0x5A) comes before every lowercase letter, and the UTF-8
    // lead byte of "É" is above all ASCII bytes, so "Émile" comes last.
    EXPECT_EQ(phrases, (std::vector<std::string>{"Zeta", "alpha", "beta", "Émile"}));

    // Deleting an id that matches no row completes without throwing.
    EXPECT_NO_THROW(f.store.dictionary().deleteEntry("unknown").get());
    f.store.dictionary().deleteEntry("2").get();
    EXPECT_EQ(f.count("dictionary_entries"), 3);
    f.store.dictionary().deleteAll().get();
    EXPECT_EQ(f.count("dictionary_entries"), 0);
}

// A row this version cannot read (a source a newer version wrote, a hand edit) costs only that
// row: the rest is still the dictionary, and the log names the row by its id, never its words.
TEST(DictionaryRepositoryTest, AllKeepsEveryRowItCanReadAndNamesTheOthers) {
    // Row A goes in through the repository; the four rows below are inserted raw so that they can
    // hold values the repository would not write.
    StoreFixture f;
    f.term("A", "fine");
    const struct {
        const char* row;
        // The exact log line expected for a row that cannot be read; empty when the row decodes.
        std::optional<std::string> logged;  // nothing: the row is read
    } rows[] = {
        {"('B', 'odd', 'Odd', NULL, 1.0, 'imported', 1, 1)",
         R"(dictionary row B left out: column source: unknown value "imported")"},
        {"('C', 'late', 'Late', NULL, 1.0, 'manual', 'yesterday', 1)",
         "dictionary row C left out: column created_at: expected integer"},
        {"(NULL, 'nameless', 'Nameless', NULL, 1.0, 'manual', 1, 1)",
         "dictionary row with no id, number 4 left out: column id: expected text, found NULL"},
        {"('E', 'whole weight', 'W', NULL, 3, 'suggested', 1, 1)", std::nullopt},
    };
    // Rows are inserted in order A, B, C, then the NULL-id row. That order is why the log names
    // the NULL-id row as number 4.
    for (const auto& row : rows)
        f.raw().execute(std::string("INSERT INTO dictionary_entries VALUES ") + row.row);

    Log::Capture capture;
    const auto entries = f.store.dictionary().all().get();
    std::vector<std::string> ids;
    for (const auto& entry : entries) ids.push_back(entry.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"A", "E"}));
    // Row E stored weight as the integer 3, and it still reads back as the double 3.0.
    EXPECT_EQ(entries.at(1).weight, 3.0);
    EXPECT_EQ(entries.at(1).source, DictionaryEntry::Source::suggested);
    for (const auto& row : rows) {
        if (row.logged) {
            EXPECT_TRUE(capture.hasLine("store", *row.logged)) << *row.logged;
        }
    }
    // One line for each of the three unreadable rows and nothing else: the readable rows log
    // nothing.
    EXPECT_EQ(capture.lines().size(), 3u);
    for (const char* phrase : {"odd", "late", "nameless"}) EXPECT_FALSE(capture.contains(phrase)) << phrase;
    // A row asked for by its id cannot be read: that is the answer's failure.
    EXPECT_THROW(f.store.dictionary().find("B").get(), DecodingError);
    EXPECT_TRUE(f.store.dictionary().find("A").get().has_value());
}

TEST(DictionaryRepositoryTest, PhraseExistsComparesBothSidesTheSameWay) {
    // phraseExists folds ASCII case on both the stored phrase and the queried one, and can leave
    // out one entry by id.
    StoreFixture f;
    f.term("K", "Kubernetes");
    f.term("E", "Émile");
    struct Case {
        std::string phrase;
        std::optional<std::string> excluding;
        bool expected;
    };
    const Case cases[] = {
        {"KUBERNETES", std::nullopt, true}, {"kubernetes", "K", false},     // the entry itself does not count
        {"kubernetes", "E", true},          {"Émile", std::nullopt, true},  // found by its own phrase
        {"émile", std::nullopt, false},  // non-ASCII case is significant, as in the unique index
        {"Emile", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phrase);
        // For example, "kubernetes" excluding "K" is false because K is the only match, while
        // excluding "E" still finds K.
        EXPECT_EQ(f.store.dictionary().phraseExists(c.phrase, c.excluding).get(), c.expected);
    }
}

TEST(DictationLogRepositoryTest, WithoutRetentionOnlyTheTextsAreDropped) {
    // insert takes a retention flag; when it is false, the row is kept but the raw and cleaned
    // texts are not stored.
    StoreFixture f;
    const DictationLogEntry full{.id = "L",
                                 .createdAt = 42,
                                 .appBundleID = "gedit",
                                 .language = "en",
                                 .rawAsr = "raw",
                                 .cleanedText = "Clean.",
                                 .latencyMs = 120,
                                 .injectionStrategy = "keystroke",
                                 .success = false};
    f.store.dictationLog().insert(full, false).get();
    auto expected = full;
    expected.rawAsr.reset();
    expected.cleanedText.reset();
    // recent(1) returns the newest row, which at this point is the only one.
    EXPECT_EQ(f.store.dictationLog().recent(1).get(), std::vector<DictationLogEntry>{expected});

    auto kept = full;
    kept.id = "M";
    kept.createdAt = 43;
    f.store.dictationLog().insert(kept, true).get();
    // With a newer createdAt, M is now the newest row, stored with both texts.
    EXPECT_EQ(f.store.dictationLog().recent(1).get(), std::vector<DictationLogEntry>{kept});
    // Inserting the same id twice is refused by the primary key, not merged.
    EXPECT_EQ(constraintOf([&] { f.store.dictationLog().insert(kept, true).get(); }),
              SQLITE_CONSTRAINT_PRIMARYKEY);
}

TEST(DictationLogRepositoryTest, TrimDeleteOlderThanAndDeleteAll) {
    StoreFixture f;
    // Five log rows L0 to L4, created at 100 to 104.
    for (int i = 0; i < 5; ++i) f.log("L" + std::to_string(i), 100 + i);
    // trim(n) keeps the n newest rows and returns how many it deleted; with five rows, trim(5)
    // deletes none.
    EXPECT_EQ(f.store.dictationLog().trim(5).get(), 0);
    // trim(3) deletes the two oldest, L0 and L1.
    EXPECT_EQ(f.store.dictationLog().trim(3).get(), 2);
    // recent lists newest first, so its last item is the oldest row left, L2.
    EXPECT_EQ(f.store.dictationLog().recent(10).get().back().id, "L2");
    // Only L2 (102) is older than 103; L3 at 103 survives, so the cutoff is strict.
    EXPECT_EQ(f.store.dictationLog().deleteOlderThan(103).get(), 1);
    // trim(0) removes the two rows left, L3 and L4.
    EXPECT_EQ(f.store.dictationLog().trim(0).get(), 2);
    f.log("again", 1);
    f.store.dictationLog().deleteAll().get();
    EXPECT_EQ(f.store.dictationLog().count().get(), 0);
}

TEST(CorrectionRepositoryTest, ForeignKeyCascadeAndOrdering) {
    StoreFixture f;
    f.log("L", 1);
    f.correction("late", "L", 20);
    f.correction("early", "L", 10);
    f.correction("loose", std::nullopt, 5);
    // A correction that names a dictation id with no log row is refused by the foreign key.
    EXPECT_EQ(constraintOf([&] { f.correction("orphan", "missing", 1); }), SQLITE_CONSTRAINT_FOREIGNKEY);

    // Corrections for one dictation come oldest capturedAt first, whatever the insert order.
    const auto forL = f.store.corrections().corrections("L").get();
    ASSERT_EQ(forL.size(), 2u);
    EXPECT_EQ(forL[0].id, "early");
    EXPECT_EQ(forL[1].id, "late");
    EXPECT_EQ(forL[0].dictationID, "L");

    // Deleting the log row through a raw connection cascades to its two corrections; only "loose",
    // which has no dictation, remains.
    f.raw().execute("DELETE FROM dictation_log WHERE id = 'L'");
    EXPECT_EQ(f.count("corrections"), 1);
    // "loose" (capturedAt 5) is the only row older than 6.
    EXPECT_EQ(f.store.corrections().deleteOlderThan(6).get(), 1);
    f.correction("x", std::nullopt, 1);
    f.store.corrections().deleteAll().get();
    EXPECT_EQ(f.count("corrections"), 0);
}

TEST(CorrectionRepositoryTest, SuggestionCandidatesGroupCountAndOrder) {
    StoreFixture f;
    f.correction("1", std::nullopt, 1, "a", "c");
    f.correction("2", std::nullopt, 1, "a", "b");
    f.correction("3", std::nullopt, 1, "a", "b");
    // Corrections are grouped by original and corrected text, and only pairs seen at least the
    // given number of times are returned. At 2, only a→b (2) qualifies.
    EXPECT_EQ(f.store.corrections().suggestionCandidates(2).get(),
              (std::vector<SuggestionCandidate>{{"a", "b", 2}}));
    // At 1, both pairs qualify, ordered by count descending: a→b before a→c.
    EXPECT_EQ(f.store.corrections().suggestionCandidates(1).get(),
              (std::vector<SuggestionCandidate>{{"a", "b", 2}, {"a", "c", 1}}));
}

}  // namespace
}  // namespace tellwick
