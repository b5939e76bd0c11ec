/*
 * Reads and writes the corrections table through the shared DatabaseQueue. Each change is queued
 * as a write transaction and each query as a read. Every method returns its Deferred at once, and
 * the SQL runs later on the queue's thread in submission order.
 */
#include "store/CorrectionRepository.h"

namespace tellwick {
namespace {

// Reads columns by name, so any SELECT using it must name all six. Only dictation_id may be NULL;
// a NULL in another column fails the read.
CorrectionEntry decode(const Statement& row) {
    return CorrectionEntry{
        .id = row.text("id"),
        .dictationID = row.optionalText("dictation_id"),
        .originalText = row.text("original_text"),
        .correctedText = row.text("corrected_text"),
        .diff = row.text("diff"),
        .capturedAt = row.int64("captured_at"),
    };
}

}  // namespace

Deferred<void> CorrectionRepository::insert(CorrectionEntry entry) const {
    return queue_->write([entry = std::move(entry)](Database& db) {
        db.change(
            "INSERT INTO corrections (id, dictation_id, original_text, corrected_text, diff, captured_at) "
            "VALUES (?, ?, ?, ?, ?, ?)",
            entry.id, entry.dictationID, entry.originalText, entry.correctedText, entry.diff,
            entry.capturedAt);
    });
}

Deferred<void> CorrectionRepository::deleteAll() const {
    return queue_->write([](Database& db) { db.execute("DELETE FROM corrections"); });
}

// Answers the rows removed. The test is strict: with cutoff 100, a row captured at 99 goes and one
// captured at 100 stays.
Deferred<std::int64_t> CorrectionRepository::deleteOlderThan(std::int64_t cutoff) const {
    return queue_->write([cutoff](Database& db) {
        return db.change("DELETE FROM corrections WHERE captured_at < ?", cutoff);
    });
}

Deferred<std::vector<CorrectionEntry>> CorrectionRepository::corrections(std::string forDictation) const {
    return queue_->read([id = std::move(forDictation)](Database& db) {
        return db.fetch(
            "SELECT id, dictation_id, original_text, corrected_text, diff, captured_at FROM corrections "
            "WHERE dictation_id = ? ORDER BY captured_at ASC",
            decode, id);
    });
}

Deferred<std::vector<SuggestionCandidate>> CorrectionRepository::suggestionCandidates(
    std::int64_t minCount) const {
    return queue_->read([minCount](Database& db) {
        // Pairs group by exact text. For example, "teh"→"the" captured three times is one
        // candidate with count 3: it is kept for minCount 3 and dropped for 4.
        return db.fetch(
            "SELECT original_text, corrected_text, COUNT(*) AS cnt\n"
            "FROM corrections\n"
            "GROUP BY original_text, corrected_text\n"
            "HAVING cnt >= ?\n"
            "ORDER BY cnt DESC, corrected_text ASC",
            [](const Statement& row) {
                return SuggestionCandidate{row.text("original_text"), row.text("corrected_text"),
                                           row.int64("cnt")};
            },
            minCount);
    });
}

}  // namespace tellwick
