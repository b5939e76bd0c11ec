/*
 * Opens a LocalStore on a store.db file inside a fresh TempFolder and offers one-line helpers that
 * insert log rows, corrections and dictionary terms through the repositories, waiting on each
 * result. It also opens separate raw connections to the same file for direct SQL and row counts.
 * folder must be declared before store: the constructor's initializer calls path(), which reads
 * folder.
 */
#pragma once

#include <cstdint>
#include <string>

#include "store/Database.h"
#include "store/LocalStore.h"
#include "support/TempFolder.h"

namespace tellwick::testing {

// A store on a real file in a fresh folder, with short ways to make rows.
class StoreFixture {
  public:
    // This runs after folder is constructed because members initialize in declaration order. The
    // store opens on a path below that folder.
    StoreFixture() : store(LocalStore::open(path())) {}

    std::filesystem::path path() const { return folder / "Tellwick" / "store.db"; }

    void log(const std::string& id, std::int64_t createdAt) const {
        // Log rows are stored with retention on and success true; only the id and createdAt vary.
        store.dictationLog().insert({.id = id, .createdAt = createdAt, .success = true}, true).get();
    }
    void correction(const std::string& id, std::optional<std::string> dictationID, std::int64_t capturedAt,
                    const std::string& original = "a", const std::string& corrected = "b") const {
        store.corrections()
            .insert({.id = id,
                     .dictationID = std::move(dictationID),
                     .originalText = original,
                     .correctedText = corrected,
                     .diff = "{}",
                     .capturedAt = capturedAt})
            .get();
    }
    // canonical defaults to "C", since most tests care only about id and phrase.
    void term(const std::string& id, const std::string& phrase, const std::string& canonical = "C") const {
        store.dictionary().save({.id = id, .phrase = phrase, .canonical = canonical}).get();
    }
    // A second connection on the same file, for looking under the repositories.
    Database raw() const { return Database::open(path().string()); }
    // Each call opens its own raw connection, so the count sees every committed write made through
    // the store.
    std::int64_t count(const std::string& table) const {
        auto db = raw();
        auto query = db.prepare("SELECT COUNT(*) FROM " + table);
        query.step();
        return query.int64At(0);
    }

    TempFolder folder;
    LocalStore store;
};

}  // namespace tellwick::testing
