#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace tellwick {

// What a bounded read of one regular file found. Each caller words the failures its own way.
struct RegularFileRead {
    enum class Failure { none, cannotOpen, cannotRead, notRegular, tooLarge };
    Failure failure = Failure::none;
    // The errno behind cannotOpen and cannotRead.
    int error = 0;
    std::string bytes;
};

// The whole of a regular file of at most `maxBytes`. Never waits: a FIFO put where the file should
// be is refused as not regular instead of holding the reader until a writer comes. A file that grows
// past the limit while it is read is refused as too large all the same.
RegularFileRead readRegularFile(const std::filesystem::path& path, std::size_t maxBytes);

}  // namespace tellwick
