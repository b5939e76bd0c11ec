/*
 * Checks the schema migrations LocalStore applies on open: a new file gets v1 and v2 recorded
 * once, a v1-only file is upgraded with case-duplicate phrases removed, a failing migration leaves
 * no partial work, and the connection settings and column defaults hold. Migrator records each
 * applied migration's name, which appliedMigrations reads back in order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/Database.h"
#include "store/DatabaseError.h"
#include "store/LocalStore.h"
#include "store/Migrator.h"
#include "store/StoreSchema.h"
#include "support/TempFolder.h"

namespace tellwick {
namespace {

// Collects the "name" column of every row, so each query must select a column called name.
std::vector<std::string> strings(Database& db, const std::string& sql) {
    auto query = db.prepare(sql);
    std::vector<std::string> values;
    while (query.step()) values.push_back(query.text("name"));
    return values;
}

// Reads the first column of the first row, reporting an empty result as a test failure.
std::int64_t scalar(Database& db, const std::string& sql) {
    auto query = db.prepare(sql);
    EXPECT_TRUE(query.step());
    return query.int64At(0);
}

TEST(MigrationTest, ANewFileGetsBothMigrationsOnceAndReopeningChangesNothing) {
    testing::TempFolder folder;
    const auto path = folder / "store.db";
    LocalStore::open(path).dictionary().save({.id = "A", .phrase = "kube", .canonical = "Kubernetes"}).get();
    LocalStore::open(path);  // the second open finds both migrations recorded

    auto db = Database::open(path.string());
    EXPECT_EQ(Migrator::appliedMigrations(db),
              (std::vector<std::string>{"v1_initial_schema", "v2_dictionary_phrase_unique"}));
    // SQLite's own tables and the migration record are excluded so only the store's tables are
    // compared.
    EXPECT_EQ(strings(db,
                      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                      "AND name <> 'schema_migrations' ORDER BY name"),
              (std::vector<std::string>{"corrections", "dictation_log", "dictionary_entries"}));
    EXPECT_EQ(
        strings(db,
                "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name"),
        (std::vector<std::string>{"idx_corrections_dictation", "idx_dictionary_phrase",
                                  "idx_dictionary_phrase_ci"}));
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM dictionary_entries"), 1);
}

TEST(MigrationTest, AFileWithOnlyTheFirstMigrationIsUpgradedKeepingTheEarliestOfEachPhrase) {
    testing::TempFolder folder;
    const auto path = folder / "store.db";
    {
        auto db = Database::open(path.string());
        // Registering only the first migration leaves the file as an older store would have it.
        Migrator v1Only;
        v1Only.registerMigration(StoreSchema::v1InitialSchema, StoreSchema::createInitialSchema);
        v1Only.migrate(db);
        // Ids derive from the phrase, so all five spellings become separate rows before v2 runs.
        for (const char* phrase : {"Foo", "foo", "FOO", "Émile", "émile"}) {
            db.prepare(
                  "INSERT INTO dictionary_entries (id, phrase, canonical, source, created_at, updated_at) "
                  "VALUES (?, ?, 'x', 'manual', 0, 0)")
                .bindAll(std::string("id-") + phrase, phrase)
                .run();
        }
    }
    // Opening through LocalStore applies v2, which of Foo, foo and FOO keeps only Foo, the first
    // inserted.
    const auto entries = LocalStore::open(path).dictionary().all().get();
    std::vector<std::string> phrases;
    for (const auto& entry : entries) phrases.push_back(entry.phrase);
    // SQLite's lower() folds ASCII only, so the two spellings of Émile are different phrases.
    EXPECT_EQ(phrases, (std::vector<std::string>{"Foo", "Émile", "émile"}));
}

TEST(MigrationTest, AFailingMigrationIsRolledBackEntirelyAndForeignKeysComeBackOn) {
    // Both create a table first, so a leftover half_done would show partial work; the second fails
    // only through a correction whose log row does not exist.
    const std::pair<const char*, Migrator::Migration> failures[] = {
        {"a failing statement",
         [](Database& d) {
             d.execute("CREATE TABLE half_done (x INTEGER)");
             d.execute("INSERT INTO no_such_table VALUES (1)");
         }},
        {"a foreign-key violation left behind",
         [](Database& d) {
             d.execute("CREATE TABLE half_done (x INTEGER)");
             d.execute("INSERT INTO corrections VALUES ('C', 'missing', 'a', 'b', '{}', 0)");
         }},
    };
    for (const auto& [name, failing] : failures) {
        SCOPED_TRACE(name);
        auto db = Database::open(":memory:");
        Migrator migrator;
        StoreSchema::registerMigrations(migrator);
        migrator.registerMigration("v3_failing", failing);
        // v1 and v2 stay recorded, so the rollback covers only the failing v3.
        EXPECT_THROW(migrator.migrate(db), DatabaseError);
        EXPECT_EQ(Migrator::appliedMigrations(db),
                  (std::vector<std::string>{"v1_initial_schema", "v2_dictionary_phrase_unique"}));
        EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'half_done'"), 0);
        EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM corrections"), 0);
        EXPECT_EQ(scalar(db, "PRAGMA foreign_keys"), 1);
    }
}

TEST(MigrationTest, TheConnectionRefusesDoubleQuotedStringsEnforcesForeignKeysAndKeepsTheRollbackJournal) {
    testing::TempFolder folder;
    auto db = Database::open((folder / "x.db").string());
    // With double-quoted literals refused, "abc" reads as an unknown column and the statement
    // fails.
    EXPECT_THROW(db.execute("SELECT \"abc\""), DatabaseError);
    EXPECT_EQ(scalar(db, "PRAGMA foreign_keys"), 1);
    auto journal = db.prepare("PRAGMA journal_mode");
    ASSERT_TRUE(journal.step());
    // "delete" is the rollback journal, not write-ahead logging.
    EXPECT_EQ(journal.text("journal_mode"), "delete");
}

TEST(MigrationTest, RawInsertsGetTheDeclaredDefaults) {
    auto db = Database::open(":memory:");
    Migrator migrator;
    StoreSchema::registerMigrations(migrator);
    migrator.migrate(db);
    // The raw inserts omit weight and success, so those values come only from column defaults.
    db.execute(
        "INSERT INTO dictionary_entries (id, phrase, canonical, source, created_at, updated_at) "
        "VALUES ('A', 'p', 'c', 'manual', 1, 1)");
    db.execute("INSERT INTO dictation_log (id, created_at) VALUES ('L', 1)");
    auto weight = db.prepare("SELECT weight FROM dictionary_entries");
    ASSERT_TRUE(weight.step());
    EXPECT_EQ(weight.real("weight"), 1.0);
    EXPECT_EQ(scalar(db, "SELECT success FROM dictation_log"), 0);
}

}  // namespace
}  // namespace tellwick
