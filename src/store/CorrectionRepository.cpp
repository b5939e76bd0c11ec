#include "store/CorrectionRepository.h"

namespace tellwick {
namespace {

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

std::future<void> CorrectionRepository::insert(CorrectionEntry entry) const {
    return queue_->write([entry = std::move(entry)](Database& db) {
        db.prepare(
              "INSERT INTO corrections (id, dictation_id, original_text, corrected_text, diff, captured_at) "
              "VALUES (?, ?, ?, ?, ?, ?)")
            .bindAll(entry.id, entry.dictationID, entry.originalText, entry.correctedText, entry.diff,
                     entry.capturedAt)
            .run();
    });
}

std::future<void> CorrectionRepository::deleteAll() const {
    return queue_->write([](Database& db) { db.execute("DELETE FROM corrections"); });
}

std::future<std::int64_t> CorrectionRepository::deleteOlderThan(std::int64_t cutoff) const {
    return queue_->write([cutoff](Database& db) {
        db.prepare("DELETE FROM corrections WHERE captured_at < ?").bindAll(cutoff).run();
        return db.changes();
    });
}

std::future<std::vector<CorrectionEntry>> CorrectionRepository::corrections(std::string forDictation) const {
    return queue_->read([id = std::move(forDictation)](Database& db) {
        auto query = db.prepare(
            "SELECT id, dictation_id, original_text, corrected_text, diff, captured_at FROM corrections "
            "WHERE dictation_id = ? ORDER BY captured_at ASC");
        query.bindAll(id);
        std::vector<CorrectionEntry> entries;
        while (query.step()) entries.push_back(decode(query));
        return entries;
    });
}

std::future<std::vector<SuggestionCandidate>> CorrectionRepository::suggestionCandidates(std::int64_t minCount) const {
    return queue_->read([minCount](Database& db) {
        auto query = db.prepare(
            "SELECT original_text, corrected_text, COUNT(*) AS cnt\n"
            "FROM corrections\n"
            "GROUP BY original_text, corrected_text\n"
            "HAVING cnt >= ?\n"
            "ORDER BY cnt DESC, corrected_text ASC");
        query.bindAll(minCount);
        std::vector<SuggestionCandidate> candidates;
        while (query.step()) {
            candidates.push_back({query.text("original_text"), query.text("corrected_text"), query.int64("cnt")});
        }
        return candidates;
    });
}

}  // namespace tellwick
