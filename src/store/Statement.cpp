/*
 * Wraps one SQLite prepared statement. It binds positional parameters, steps through rows and
 * reads the current row's columns by name. Every non-OK SQLite code goes to Database::fail, and
 * every unknown column or wrong storage class becomes a DecodingError. The name-to-index map is
 * built once, at preparation, so each read costs one hash lookup.
 */
#include "store/Statement.h"

#include "store/Database.h"
#include "store/DatabaseError.h"

namespace tellwick {

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    // The handle is owned before the return code is checked, so whatever sqlite3_prepare_v2
    // produced is finalized when the constructor throws.
    stmt_.reset(raw);
    if (rc != SQLITE_OK) Database::fail(db, rc);
    const int count = sqlite3_column_count(raw);
    // With duplicate column names, emplace keeps the first, so a read by that name gets the
    // leftmost such column.
    for (int i = 0; i < count; ++i) columns_.emplace(sqlite3_column_name(raw, i), i);
}

Statement& Statement::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's storage may go away before the
    // statement runs. The 64-bit length keeps embedded NULs.
    const int rc =
        sqlite3_bind_text64(stmt_.get(), index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) Database::fail(db_, rc);
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    const int rc = sqlite3_bind_int64(stmt_.get(), index, value);
    if (rc != SQLITE_OK) Database::fail(db_, rc);
    return *this;
}

Statement& Statement::bind(int index, double value) {
    const int rc = sqlite3_bind_double(stmt_.get(), index, value);
    if (rc != SQLITE_OK) Database::fail(db_, rc);
    return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& value) {
    return value ? bind(index, std::string_view(*value)) : bindNull(index);
}

Statement& Statement::bind(int index, const std::optional<std::int64_t>& value) {
    return value ? bind(index, *value) : bindNull(index);
}

Statement& Statement::bindNull(int index) {
    const int rc = sqlite3_bind_null(stmt_.get(), index);
    if (rc != SQLITE_OK) Database::fail(db_, rc);
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Database::fail(db_, rc);
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    // sqlite3_reset leaves bindings in place, so they are cleared as well. A parameter that is not
    // bound again before the next run reads as NULL.
    sqlite3_reset(stmt_.get());
    sqlite3_clear_bindings(stmt_.get());
}

int Statement::columnIndex(std::string_view column) const {
    const auto it = columns_.find(std::string(column));
    if (it == columns_.end()) throw DecodingError("no column named " + std::string(column));
    return it->second;
}

int Statement::storageClass(std::string_view column, int& index) const {
    index = columnIndex(column);
    return sqlite3_column_type(stmt_.get(), index);
}

namespace {
[[noreturn]] void mismatch(std::string_view column, std::string_view wanted) {
    throw DecodingError("column " + std::string(column) + ": expected " + std::string(wanted));
}
}  // namespace

std::string Statement::text(std::string_view column) const {
    auto value = optionalText(column);
    if (!value) mismatch(column, "text, found NULL");
    return std::move(*value);
}

std::optional<std::string> Statement::optionalText(std::string_view column) const {
    int index = 0;
    const int type = storageClass(column, index);
    if (type == SQLITE_NULL) return std::nullopt;
    if (type != SQLITE_TEXT) mismatch(column, "text");
    // The length comes from sqlite3_column_bytes, not a NUL search, so text with embedded NULs
    // comes back whole.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), index));
    return std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), index)));
}

std::int64_t Statement::int64(std::string_view column) const {
    const auto value = optionalInt64(column);
    if (!value) mismatch(column, "integer, found NULL");
    return *value;
}

std::optional<std::int64_t> Statement::optionalInt64(std::string_view column) const {
    int index = 0;
    const int type = storageClass(column, index);
    if (type == SQLITE_NULL) return std::nullopt;
    if (type != SQLITE_INTEGER) mismatch(column, "integer");
    return sqlite3_column_int64(stmt_.get(), index);
}

double Statement::real(std::string_view column) const {
    int index = 0;
    const int type = storageClass(column, index);
    // An INTEGER is accepted and converted, so 3 reads as 3.0. NULL and TEXT are rejected.
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) mismatch(column, "number");
    return sqlite3_column_double(stmt_.get(), index);
}

bool Statement::boolean(std::string_view column) const {
    return int64(column) != 0;
}

// Reads by position with no type check, so a NULL reads as 0.
std::int64_t Statement::int64At(int index) const {
    return sqlite3_column_int64(stmt_.get(), index);
}

}  // namespace tellwick
