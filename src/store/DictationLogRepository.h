#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "store/DatabaseQueue.h"
#include "store/DictationLogEntry.h"

namespace tellwick {

// Queries on "dictation_log"; queued like DictionaryRepository's. An insert queued before a
// correction that refers to it is committed before that correction is written.
class DictationLogRepository {
  public:
    explicit DictationLogRepository(std::shared_ptr<DatabaseQueue> queue) : queue_(std::move(queue)) {}

    // Without retainText the two transcript texts are stored as NULL; every other field as given.
    Deferred<void> insert(DictationLogEntry entry, bool retainText) const;
    Deferred<void> deleteAll() const;
    // Rows created before the cutoff (seconds since 1970); rows exactly at it stay.
    Deferred<std::int64_t> deleteOlderThan(std::int64_t cutoff) const;
    // Keeps the newest rows, at most the given number; answers how many rows went.
    Deferred<std::int64_t> trim(std::int64_t keepingAtMost) const;
    Deferred<std::vector<DictationLogEntry>> recent(std::int64_t limit) const;
    Deferred<std::int64_t> count() const;

    // trim's work on a connection the caller already holds, inside the caller's write.
    static std::int64_t deleteOldestBeyond(Database& db, std::int64_t keepingAtMost);

  private:
    std::shared_ptr<DatabaseQueue> queue_;
};

}  // namespace tellwick
