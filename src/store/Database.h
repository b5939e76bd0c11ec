#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <string_view>

#include "store/Statement.h"

namespace tellwick {

// The one SQLite connection, configured the way the store relies on: foreign keys enforced,
// double-quoted strings refused as literals, the default rollback journal and no busy timeout
// (a lock held elsewhere fails at once instead of stalling a dictation).
class Database {
public:
    // Opens (and creates when missing) the file, read-write. ":memory:" opens a private
    // in-memory database. Throws DatabaseError.
    static Database open(const std::string& path);

    // Runs SQL without parameters; it may hold several statements.
    void execute(std::string_view sql);
    Statement prepare(std::string_view sql) { return Statement(db_.get(), sql); }
    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t changes() const { return sqlite3_changes64(db_.get()); }
    sqlite3* handle() const { return db_.get(); }

    [[noreturn]] static void fail(sqlite3* db, int rc);

private:
    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    explicit Database(sqlite3* db) : db_(db) {}
    std::unique_ptr<sqlite3, Closer> db_;
};

// One write: BEGIN at construction, ROLLBACK on destruction unless committed.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Database& db_;
    bool done_ = false;
};

}  // namespace tellwick
