#pragma once

#include <ostream>

#include "foundation/TWXError.h"

namespace tellwick {

// Readable failure messages for tests that compare TWXError values.
inline void PrintTo(const TWXError& error, std::ostream* out) {
    *out << TWXError::rawValue(error.code) << " \"" << error.userMessage << "\" / \"" << error.debugDetail
         << "\"";
}

}  // namespace tellwick
