#include "store/DictationLogRepository.h"

namespace tellwick {
namespace {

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

std::future<void> DictationLogRepository::insert(DictationLogEntry entry, bool retainText) const {
    if (!retainText) {
        entry.rawAsr.reset();
        entry.cleanedText.reset();
    }
    return queue_->write([entry = std::move(entry)](Database& db) {
        db.prepare(
              "INSERT INTO dictation_log (id, created_at, app_bundle_id, language, raw_asr, cleaned_text, latency_ms, "
              "injection_strategy, success) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .bindAll(entry.id, entry.createdAt, entry.appBundleID, entry.language, entry.rawAsr, entry.cleanedText,
                     entry.latencyMs, entry.injectionStrategy, entry.success)
            .run();
    });
}

std::future<void> DictationLogRepository::deleteAll() const {
    return queue_->write([](Database& db) { db.execute("DELETE FROM dictation_log"); });
}

std::future<std::int64_t> DictationLogRepository::deleteOlderThan(std::int64_t cutoff) const {
    return queue_->write([cutoff](Database& db) {
        db.prepare("DELETE FROM dictation_log WHERE created_at < ?").bindAll(cutoff).run();
        return db.changes();
    });
}

std::int64_t DictationLogRepository::deleteOldestBeyond(Database& db, std::int64_t keepingAtMost) {
    auto counting = db.prepare("SELECT COUNT(*) FROM dictation_log");
    const std::int64_t count = counting.step() ? counting.int64At(0) : 0;
    const std::int64_t excess = count - keepingAtMost;
    if (excess <= 0) return 0;
    db.prepare("DELETE FROM dictation_log WHERE id IN (SELECT id FROM dictation_log ORDER BY created_at ASC LIMIT ?)")
        .bindAll(excess)
        .run();
    return db.changes();
}

std::future<std::int64_t> DictationLogRepository::trim(std::int64_t keepingAtMost) const {
    return queue_->write([keepingAtMost](Database& db) { return deleteOldestBeyond(db, keepingAtMost); });
}

std::future<std::vector<DictationLogEntry>> DictationLogRepository::recent(std::int64_t limit) const {
    return queue_->read([limit](Database& db) {
        auto query = db.prepare(
            "SELECT id, created_at, app_bundle_id, language, raw_asr, cleaned_text, latency_ms, injection_strategy, "
            "success FROM dictation_log ORDER BY created_at DESC LIMIT ?");
        query.bindAll(limit);
        std::vector<DictationLogEntry> entries;
        while (query.step()) entries.push_back(decode(query));
        return entries;
    });
}

std::future<std::int64_t> DictationLogRepository::count() const {
    return queue_->read([](Database& db) {
        auto query = db.prepare("SELECT COUNT(*) FROM dictation_log");
        return query.step() ? query.int64At(0) : std::int64_t{0};
    });
}

}  // namespace tellwick
