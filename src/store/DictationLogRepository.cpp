/*
 * Stores and prunes the dictation_log table through the shared DatabaseQueue. Each method queues
 * one read or one write transaction and returns its Deferred at once. Pruning comes three ways: by
 * age, by count in a write of its own, and by count inside a write the caller already runs.
 */
#include "store/DictationLogRepository.h"

namespace tellwick {
namespace {

// Reads columns by name. Only id, created_at and success are read as required; the others may be
// NULL.
DictationLogEntry decode(const Statement& row) {
    return DictationLogEntry{
        .id = row.text("id"),
        .createdAt = row.int64("created_at"),
        .appBundleID = row.optionalText("app_bundle_id"),
        .language = row.optionalText("language"),
        .rawAsr = row.optionalText("raw_asr"),
        .cleanedText = row.optionalText("cleaned_text"),
        .latencyMs = row.optionalInt64("latency_ms"),
        .injectionStrategy = row.optionalText("injection_strategy"),
        .success = row.boolean("success"),
    };
}

}  // namespace

Deferred<void> DictationLogRepository::insert(DictationLogEntry entry, bool retainText) const {
    // Cleared before queuing, so with retention off the transcripts never reach the closure or the
    // table.
    if (!retainText) {
        entry.rawAsr.reset();
        entry.cleanedText.reset();
    }
    return queue_->write([entry = std::move(entry)](Database& db) {
        db.change(
            "INSERT INTO dictation_log (id, created_at, app_bundle_id, language, raw_asr, cleaned_text, "
            "latency_ms, "
            "injection_strategy, success) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            entry.id, entry.createdAt, entry.appBundleID, entry.language, entry.rawAsr, entry.cleanedText,
            entry.latencyMs, entry.injectionStrategy, entry.success);
    });
}

Deferred<void> DictationLogRepository::deleteAll() const {
    return queue_->write([](Database& db) { db.execute("DELETE FROM dictation_log"); });
}

Deferred<std::int64_t> DictationLogRepository::deleteOlderThan(std::int64_t cutoff) const {
    return queue_->write([cutoff](Database& db) {
        return db.change("DELETE FROM dictation_log WHERE created_at < ?", cutoff);
    });
}

// Counts first, then deletes exactly the surplus, the earliest by created_at. With 105 rows and
// keepingAtMost 100, excess is 5 and five rows go. An excess of zero or less answers 0 without
// touching the table.
std::int64_t DictationLogRepository::deleteOldestBeyond(Database& db, std::int64_t keepingAtMost) {
    const std::int64_t excess = db.scalar("SELECT COUNT(*) FROM dictation_log") - keepingAtMost;
    if (excess <= 0) return 0;
    return db.change(
        "DELETE FROM dictation_log WHERE id IN (SELECT id FROM dictation_log ORDER BY created_at ASC LIMIT "
        "?)",
        excess);
}

// Count and delete run in one queued write, so no other operation runs between them.
Deferred<std::int64_t> DictationLogRepository::trim(std::int64_t keepingAtMost) const {
    return queue_->write([keepingAtMost](Database& db) { return deleteOldestBeyond(db, keepingAtMost); });
}

// Newest first. limit is bound to SQLite's LIMIT, where a negative value means no upper bound.
Deferred<std::vector<DictationLogEntry>> DictationLogRepository::recent(std::int64_t limit) const {
    return queue_->read([limit](Database& db) {
        return db.fetch(
            "SELECT id, created_at, app_bundle_id, language, raw_asr, cleaned_text, latency_ms, "
            "injection_strategy, "
            "success FROM dictation_log ORDER BY created_at DESC LIMIT ?",
            decode, limit);
    });
}

Deferred<std::int64_t> DictationLogRepository::count() const {
    return queue_->read([](Database& db) { return db.scalar("SELECT COUNT(*) FROM dictation_log"); });
}

}  // namespace tellwick
