/*
 * Defines the store's two schema migrations and registers them with a Migrator under their names.
 * The first creates the dictionary, dictation log and corrections tables with their indexes. The
 * second works on the dictionary table the first creates: it removes duplicate phrases and then
 * makes the phrase unique ignoring case.
 */
#include "store/StoreSchema.h"

namespace tellwick::StoreSchema {

void createInitialSchema(Database& db) {
    // No IF NOT EXISTS: finding any of these objects already there means the file is not what
    // the bookkeeping says, and the migration must fail rather than guess.
    db.execute(
        "CREATE TABLE dictionary_entries ("
        "id TEXT PRIMARY KEY, "
        "phrase TEXT NOT NULL, "
        "canonical TEXT NOT NULL, "
        "phonetic_hint TEXT, "
        "weight DOUBLE NOT NULL DEFAULT 1.0, "
        "source TEXT NOT NULL, "
        "created_at INTEGER NOT NULL, "
        "updated_at INTEGER NOT NULL)");
    db.execute(
        "CREATE TABLE dictation_log ("
        "id TEXT PRIMARY KEY, "
        "created_at INTEGER NOT NULL, "
        "app_bundle_id TEXT, "
        "language TEXT, "
        "raw_asr TEXT, "
        "cleaned_text TEXT, "
        "latency_ms INTEGER, "
        "injection_strategy TEXT, "
        "success INTEGER NOT NULL DEFAULT 0)");
    // A correction's dictation_id may be null; rows that name a dictation are declared to go with
    // it when it is deleted.
    db.execute(
        "CREATE TABLE corrections ("
        "id TEXT PRIMARY KEY, "
        "dictation_id TEXT REFERENCES dictation_log(id) ON DELETE CASCADE, "
        "original_text TEXT NOT NULL, "
        "corrected_text TEXT NOT NULL, "
        "diff TEXT NOT NULL, "
        "captured_at INTEGER NOT NULL)");
    // Indexes the column corrections are looked up and cascaded by, so neither has to scan the
    // table.
    db.execute("CREATE INDEX idx_corrections_dictation ON corrections(dictation_id)");
    db.execute("CREATE INDEX idx_dictionary_phrase ON dictionary_entries(phrase)");
}

void makeDictionaryPhraseUnique(Database& db) {
    // Keeps, for each phrase lowered with SQLite's lower(), only the row with the lowest rowid.
    // For example, "Kubernetes" at rowid 3 and "kubernetes" at rowid 7 leave only row 3.
    db.execute(
        "DELETE FROM dictionary_entries\n"
        "WHERE rowid NOT IN (\n"
        "    SELECT MIN(rowid) FROM dictionary_entries GROUP BY lower(phrase)\n"
        ")");
    // Must run after the deletion: a unique index cannot be created while duplicate lowered
    // phrases remain.
    db.execute(
        "CREATE UNIQUE INDEX IF NOT EXISTS idx_dictionary_phrase_ci\n"
        "ON dictionary_entries(lower(phrase))");
}

void registerMigrations(Migrator& migrator) {
    migrator.registerMigration(v1InitialSchema, createInitialSchema);
    migrator.registerMigration(v2DictionaryPhraseUnique, makeDictionaryPhraseUnique);
}

}  // namespace tellwick::StoreSchema
