#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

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
    // Runs one statement with its positional arguments; answers the rows it changed.
    template <typename... Args>
    std::int64_t change(std::string_view sql, const Args&... args) {
        prepare(sql).bindAll(args...).run();
        return changes();
    }
    // Rows changed by the last INSERT, UPDATE or DELETE.
    // Every row of a query, each made into a value by decode(row).
    template <typename Decode, typename... Args>
    auto fetch(std::string_view sql, Decode decode, const Args&... args)
        -> std::vector<std::invoke_result_t<Decode, const Statement&>> {
        auto query = prepare(sql);
        query.bindAll(args...);
        std::vector<std::invoke_result_t<Decode, const Statement&>> rows;
        while (query.step()) rows.push_back(decode(query));
        return rows;
    }
    // The first column of the first row of a query such as a COUNT; 0 without a row.
    template <typename... Args>
    std::int64_t scalar(std::string_view sql, const Args&... args) {
        auto query = prepare(sql);
        query.bindAll(args...);
        return query.step() ? query.int64At(0) : 0;
    }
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
