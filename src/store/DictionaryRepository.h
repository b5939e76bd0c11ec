#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/DatabaseQueue.h"
#include "store/DictionaryEntry.h"

namespace tellwick {

// Queries on "dictionary_entries". Every operation is queued on the store's connection at the
// call and runs after everything queued before it; the Deferred gives its result or throws the
// database's error (DatabaseError, DecodingError) unchanged. Copies share the connection.
class DictionaryRepository {
  public:
    explicit DictionaryRepository(std::shared_ptr<DatabaseQueue> queue) : queue_(std::move(queue)) {}

    // Every entry, ordered by phrase with SQLite's byte-wise comparison. A row that cannot be
    // decoded is left out and named in the log (by its id); it fails no other row.
    Deferred<std::vector<DictionaryEntry>> all() const;
    // Update-or-insert by id, in one write: every column is overwritten, created_at included.
    Deferred<void> save(DictionaryEntry entry) const;
    // Each entry saved as save() saves it, in order, all in one write: a file of many terms costs
    // one disk sync, not one per term. An entry that fails (a phrase already taken) is left out
    // without undoing the others; the answer holds, at each entry's index, the error save() would
    // have thrown for it, or nothing when it was saved. A failure that ends the whole write (a
    // full disk) fails the Deferred instead, and then nothing is saved.
    Deferred<std::vector<std::exception_ptr>> saveEach(std::vector<DictionaryEntry> entries) const;
    // An id that matches no row is no error.
    Deferred<void> deleteEntry(std::string id) const;
    Deferred<void> deleteAll() const;
    Deferred<std::optional<DictionaryEntry>> find(std::string id) const;
    // Whether another entry has this phrase, ignoring the case of ASCII letters, which is the
    // same rule the unique phrase index applies.
    Deferred<bool> phraseExists(std::string phrase,
                                std::optional<std::string> excludingID = std::nullopt) const;

  private:
    std::shared_ptr<DatabaseQueue> queue_;
};

}  // namespace tellwick
