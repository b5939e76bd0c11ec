#pragma once

#include <stdexcept>
#include <string>

namespace tellwick {

// A failure reported by SQLite. Callers log its description; the codes let tests tell a
// constraint violation from other failures.
class DatabaseError : public std::runtime_error {
  public:
    DatabaseError(int resultCode, int extendedCode, const std::string& message)
        : std::runtime_error(message), resultCode(resultCode), extendedCode(extendedCode) {}

    int resultCode;
    int extendedCode;
};

// A stored row that does not fit its record: a NULL or a value of the wrong type in a required
// column, or a text outside an enumeration. It fails the whole read.
class DecodingError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace tellwick
