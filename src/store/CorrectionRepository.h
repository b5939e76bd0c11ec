#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "store/CorrectionEntry.h"
#include "store/DatabaseQueue.h"

namespace tellwick {

// Queries on "corrections"; queued like DictionaryRepository's.
class CorrectionRepository {
  public:
    explicit CorrectionRepository(std::shared_ptr<DatabaseQueue> queue) : queue_(std::move(queue)) {}

    // Fails with a foreign-key error when dictationID names no dictation_log row.
    Deferred<void> insert(CorrectionEntry entry) const;
    Deferred<void> deleteAll() const;
    Deferred<std::int64_t> deleteOlderThan(std::int64_t cutoff) const;
    // Ordered by captured_at, oldest first.
    Deferred<std::vector<CorrectionEntry>> corrections(std::string forDictation) const;
    // Pairs captured at least minCount times, most frequent first, then by corrected text.
    Deferred<std::vector<SuggestionCandidate>> suggestionCandidates(std::int64_t minCount) const;

  private:
    std::shared_ptr<DatabaseQueue> queue_;
};

}  // namespace tellwick
