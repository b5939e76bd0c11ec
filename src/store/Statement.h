#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tellwick {

// One prepared statement. Parameters are positional (1-based) and always bound, never spliced
// into the SQL text. Columns are read by name, so a record's mapping does not depend on the
// order of a SELECT list.
class Statement {
  public:
    Statement(sqlite3* db, std::string_view sql);

    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, double value);
    Statement& bind(int index, bool value) { return bind(index, std::int64_t{value ? 1 : 0}); }
    Statement& bind(int index, const std::optional<std::string>& value);
    Statement& bind(int index, const std::optional<std::int64_t>& value);
    Statement& bindNull(int index);

    // Binds the arguments to parameters 1, 2, ... in order.
    template <typename... Args>
    Statement& bindAll(const Args&... args) {
        int index = 0;
        (bind(++index, args), ...);
        return *this;
    }

    // True while a row is available; false when the statement has finished. Throws DatabaseError.
    bool step();
    // Runs a statement that returns no rows to its end.
    void run();
    // Ready to run again with new parameters.
    void reset();

    // Values of the current row. The non-optional readers throw DecodingError for a NULL or a
    // value of another storage class.
    std::string text(std::string_view column) const;
    std::optional<std::string> optionalText(std::string_view column) const;
    std::int64_t int64(std::string_view column) const;
    std::optional<std::int64_t> optionalInt64(std::string_view column) const;
    // REAL or INTEGER.
    double real(std::string_view column) const;
    // Any non-zero integer is true.
    bool boolean(std::string_view column) const;
    std::int64_t int64At(int index) const;

  private:
    int columnIndex(std::string_view column) const;
    int storageClass(std::string_view column, int& index) const;

    struct Finalizer {
        void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
    };
    sqlite3* db_;
    std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
    std::unordered_map<std::string, int> columns_;
};

}  // namespace tellwick
