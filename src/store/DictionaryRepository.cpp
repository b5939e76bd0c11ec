#include "store/DictionaryRepository.h"

#include "store/DatabaseError.h"

namespace tellwick {
namespace {

constexpr const char* selectColumns =
    "SELECT id, phrase, canonical, phonetic_hint, weight, source, created_at, updated_at FROM dictionary_entries";

DictionaryEntry decode(const Statement& row) {
    const std::string rawSource = row.text("source");
    const auto source = DictionaryEntry::sourceFromRawValue(rawSource);
    if (!source) throw DecodingError("column source: unknown value \"" + rawSource + "\"");
    return DictionaryEntry{
        .id = row.text("id"),
        .phrase = row.text("phrase"),
        .canonical = row.text("canonical"),
        .phoneticHint = row.optionalText("phonetic_hint"),
        .weight = row.real("weight"),
        .source = *source,
        .createdAt = row.int64("created_at"),
        .updatedAt = row.int64("updated_at"),
    };
}

std::vector<DictionaryEntry> fetchAll(Statement& query) {
    std::vector<DictionaryEntry> entries;
    while (query.step()) entries.push_back(decode(query));
    return entries;
}

}  // namespace

std::future<std::vector<DictionaryEntry>> DictionaryRepository::all() const {
    return queue_->read([](Database& db) {
        auto query = db.prepare(std::string(selectColumns) + " ORDER BY phrase");
        return fetchAll(query);
    });
}

std::future<void> DictionaryRepository::save(DictionaryEntry entry) const {
    return queue_->write([entry = std::move(entry)](Database& db) {
        const auto source = DictionaryEntry::rawValue(entry.source);
        db.prepare(
              "UPDATE dictionary_entries SET phrase = ?, canonical = ?, phonetic_hint = ?, weight = ?, source = ?, "
              "created_at = ?, updated_at = ? WHERE id = ?")
            .bindAll(entry.phrase, entry.canonical, entry.phoneticHint, entry.weight, source, entry.createdAt,
                     entry.updatedAt, entry.id)
            .run();
        if (db.changes() > 0) return;
        db.prepare(
              "INSERT INTO dictionary_entries (id, phrase, canonical, phonetic_hint, weight, source, created_at, "
              "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
            .bindAll(entry.id, entry.phrase, entry.canonical, entry.phoneticHint, entry.weight, source, entry.createdAt,
                     entry.updatedAt)
            .run();
    });
}

std::future<void> DictionaryRepository::deleteEntry(std::string id) const {
    return queue_->write([id = std::move(id)](Database& db) {
        db.prepare("DELETE FROM dictionary_entries WHERE id = ?").bindAll(id).run();
    });
}

std::future<void> DictionaryRepository::deleteAll() const {
    return queue_->write([](Database& db) { db.execute("DELETE FROM dictionary_entries"); });
}

std::future<std::optional<DictionaryEntry>> DictionaryRepository::find(std::string id) const {
    return queue_->read([id = std::move(id)](Database& db) -> std::optional<DictionaryEntry> {
        auto query = db.prepare(std::string(selectColumns) + " WHERE id = ?");
        query.bindAll(id);
        if (!query.step()) return std::nullopt;
        return decode(query);
    });
}

std::future<bool> DictionaryRepository::phraseExists(std::string phrase, std::optional<std::string> excludingID) const {
    return queue_->read([phrase = std::move(phrase), excludingID = std::move(excludingID)](Database& db) {
        // Both sides go through SQLite's lower(): lower-casing only the argument fully would
        // never match a stored phrase with a non-ASCII capital, not even the phrase itself.
        auto query = excludingID
                         ? db.prepare("SELECT COUNT(*) FROM dictionary_entries WHERE lower(phrase) = lower(?) AND id <> ?")
                         : db.prepare("SELECT COUNT(*) FROM dictionary_entries WHERE lower(phrase) = lower(?)");
        query.bind(1, phrase);
        if (excludingID) query.bind(2, *excludingID);
        return query.step() && query.int64At(0) > 0;
    });
}

}  // namespace tellwick
