/*
 * Opens and configures the single SQLite connection, runs SQL without parameters and turns each
 * SQLite failure into a DatabaseError. Transaction pairs BEGIN with COMMIT, or with a rollback on
 * destruction.
 */
#include "store/Database.h"

#include "store/DatabaseError.h"

namespace tellwick {

// With a null db only rc can describe the failure. rc & 0xFF keeps the primary code: 787
// (SQLITE_CONSTRAINT_FOREIGNKEY) gives 19, SQLITE_CONSTRAINT.
void Database::fail(sqlite3* db, int rc) {
    const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const int extended = db ? sqlite3_extended_errcode(db) : rc;
    throw DatabaseError(rc & 0xFF, extended, message + " (SQLite code " + std::to_string(extended) + ")");
}

Database Database::open(const std::string& path) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(
        path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    // Wrapped before the check so the handle SQLite allocates, even on a failed open, is closed
    // when fail throws.
    Database db(raw);
    if (rc != SQLITE_OK) fail(raw, rc);
    sqlite3_extended_result_codes(raw, 1);
    int applied = 0;
    if (sqlite3_db_config(raw, SQLITE_DBCONFIG_DQS_DDL, 0, &applied) != SQLITE_OK ||
        sqlite3_db_config(raw, SQLITE_DBCONFIG_DQS_DML, 0, &applied) != SQLITE_OK) {
        fail(raw, SQLITE_ERROR);
    }
    db.execute("PRAGMA foreign_keys = ON");
    return db;
}

void Database::execute(std::string_view sql) {
    const std::string text(sql);
    char* error = nullptr;
    const int rc = sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, &error);
    sqlite3_free(error);
    if (rc != SQLITE_OK) fail(db_.get(), rc);
}

Transaction::Transaction(Database& db) : db_(db) {
    db_.execute("BEGIN");
}

Transaction::~Transaction() {
    if (done_) return;
    // A failed statement may already have ended the transaction; then there is nothing to undo.
    if (!sqlite3_get_autocommit(db_.handle()))
        sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    db_.execute("COMMIT");
    done_ = true;
}

}  // namespace tellwick
