#include "store/DictionaryRepository.h"

#include "foundation/Log.h"
#include "store/DatabaseError.h"

namespace tellwick {
namespace {

constexpr const char* columns =
    "id, phrase, canonical, phonetic_hint, weight, source, created_at, updated_at";
const std::string selectColumns = std::string("SELECT ") + columns + " FROM dictionary_entries";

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

void upsert(Database& db, const DictionaryEntry& entry) {
    const auto source = DictionaryEntry::rawValue(entry.source);
    const auto updated = db.change(
        "UPDATE dictionary_entries SET phrase = ?, canonical = ?, phonetic_hint = ?, weight = ?, source = ?, "
        "created_at = ?, updated_at = ? WHERE id = ?",
        entry.phrase, entry.canonical, entry.phoneticHint, entry.weight, source, entry.createdAt,
        entry.updatedAt, entry.id);
    if (updated > 0) return;
    db.change(
        "INSERT INTO dictionary_entries (id, phrase, canonical, phonetic_hint, weight, source, created_at, "
        "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        entry.id, entry.phrase, entry.canonical, entry.phoneticHint, entry.weight, source, entry.createdAt,
        entry.updatedAt);
}

// Which row could not be read, by its id, never by its words: the phrase is dictated text.
std::string rowName(const Statement& row) {
    try {
        if (auto id = row.optionalText("id")) return *id;
    } catch (const DecodingError&) {
        // An id that is not text is named by the row's number, as one with none is.
    }
    return "with no id, number " + std::to_string(row.int64("row_number"));
}

}  // namespace

Deferred<std::vector<DictionaryEntry>> DictionaryRepository::all() const {
    return queue_->read([](Database& db) {
        // A row this version cannot read (a source a newer one wrote, a hand edit) is left out
        // with a line in the log; the others are the dictionary still.
        auto query = db.prepare(std::string("SELECT rowid AS row_number, ") + columns +
                                " FROM dictionary_entries ORDER BY phrase");
        std::vector<DictionaryEntry> entries;
        while (query.step()) {
            try {
                entries.push_back(decode(query));
            } catch (const DecodingError& error) {
                Log::store().warn("dictionary row {} left out: {}", rowName(query), error.what());
            }
        }
        return entries;
    });
}

Deferred<void> DictionaryRepository::save(DictionaryEntry entry) const {
    return queue_->write([entry = std::move(entry)](Database& db) { upsert(db, entry); });
}

Deferred<std::vector<std::exception_ptr>> DictionaryRepository::saveEach(
    std::vector<DictionaryEntry> entries) const {
    return queue_->write([entries = std::move(entries)](Database& db) {
        std::vector<std::exception_ptr> outcomes;
        outcomes.reserve(entries.size());
        for (const auto& entry : entries) {
            // A savepoint per entry: its update and insert stand or fall together, alone.
            db.execute("SAVEPOINT entry");
            try {
                upsert(db, entry);
                db.execute("RELEASE entry");
                outcomes.emplace_back();
            } catch (const DatabaseError&) {
                // SQLite ended the whole transaction (I/O, full disk): nothing here can be kept.
                if (sqlite3_get_autocommit(db.handle())) throw;
                outcomes.push_back(std::current_exception());
                db.execute("ROLLBACK TO entry");
                db.execute("RELEASE entry");
            }
        }
        return outcomes;
    });
}

Deferred<void> DictionaryRepository::deleteEntry(std::string id) const {
    return queue_->write(
        [id = std::move(id)](Database& db) { db.change("DELETE FROM dictionary_entries WHERE id = ?", id); });
}

Deferred<void> DictionaryRepository::deleteAll() const {
    return queue_->write([](Database& db) { db.execute("DELETE FROM dictionary_entries"); });
}

Deferred<std::optional<DictionaryEntry>> DictionaryRepository::find(std::string id) const {
    return queue_->read([id = std::move(id)](Database& db) -> std::optional<DictionaryEntry> {
        auto rows = db.fetch(selectColumns + " WHERE id = ?", decode, id);
        if (rows.empty()) return std::nullopt;
        return std::move(rows.front());
    });
}

Deferred<bool> DictionaryRepository::phraseExists(std::string phrase,
                                                  std::optional<std::string> excludingID) const {
    return queue_->read([phrase = std::move(phrase), excludingID = std::move(excludingID)](Database& db) {
        // Both sides go through SQLite's lower(): lower-casing only the argument fully would
        // never match a stored phrase with a non-ASCII capital, not even the phrase itself.
        const std::int64_t count =
            excludingID
                ? db.scalar(
                      "SELECT COUNT(*) FROM dictionary_entries WHERE lower(phrase) = lower(?) AND id <> ?",
                      phrase, *excludingID)
                : db.scalar("SELECT COUNT(*) FROM dictionary_entries WHERE lower(phrase) = lower(?)", phrase);
        return count > 0;
    });
}

}  // namespace tellwick
