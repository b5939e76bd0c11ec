#pragma once

#include <filesystem>
#include <string_view>

// The dictionary export's writing, done off the main thread.
namespace tellwick::DictionaryExport {

// Replaces the file at `path` (where a link points, for a link) with `text`: written beside it
// under a temporary name, flushed, then renamed over it, so a failure leaves an earlier file whole
// and never half written. A new file gets the usual permissions (0666 less the umask); a replaced
// one keeps its own. Throws std::system_error saying which step failed.
void writeFile(const std::filesystem::path& path, std::string_view text);

}  // namespace tellwick::DictionaryExport
