#include "foundation/PrivateFolders.h"

#include <sys/stat.h>

#include <cerrno>

namespace tellwick {

namespace {

bool isFolder(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::error_code createPrivateFolders(const std::filesystem::path& folder) {
    if (folder.empty() || isFolder(folder)) return {};
    std::filesystem::path made;
    for (const auto& part : folder) {
        made /= part;
        if (part.empty() || part == "." || part == "..") continue;
        // Made with its final mode, never loosened and then tightened: no moment at which another
        // user could open it.
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
    }
    if (!isFolder(folder)) return std::make_error_code(std::errc::not_a_directory);
    return {};
}

}  // namespace tellwick
