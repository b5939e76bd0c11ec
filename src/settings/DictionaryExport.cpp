/*
 * Replaces a file's contents without ever leaving it half written: a fresh temporary file is
 * created exclusively beside the resolved target, given the old file's permission bits, written in
 * full, flushed, closed and renamed over the target. Every failing step removes the temporary file
 * and throws std::system_error carrying the errno of that step.
 */
#include "settings/DictionaryExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <system_error>

namespace tellwick::DictionaryExport {
namespace {

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// A new name beside the target, created here and nowhere else (O_EXCL), so that no other file
// is ever written through. The umask applies to its mode as to any new file of the user's.
int createBeside(const std::filesystem::path& target, std::filesystem::path& temp) {
    std::random_device random;
    // Only a name clash (EEXIST) tries another random suffix; any other open error returns -1 at
    // once, leaving its errno for the caller's message.
    for (int attempt = 0; attempt < 16; ++attempt) {
        temp = target.parent_path() / ("." + target.filename().string() + "." + std::to_string(random()));
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t wrote = ::write(fd, text.data(), text.size());
        if (wrote < 0 && errno == EINTR) continue;
        // A write of zero bytes would loop for ever, so it fails with EIO instead.
        if (wrote == 0) errno = EIO;
        if (wrote <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

}  // namespace

void writeFile(const std::filesystem::path& path, std::string_view text) {
    std::error_code ec;
    // Resolving links puts the temporary file and the rename beside the file a link points at, so
    // the link survives; on error the path is used as given.
    std::filesystem::path target = std::filesystem::weakly_canonical(path, ec);
    if (ec || target.empty()) target = path;

    std::filesystem::path temp;
    const int fd = createBeside(target, temp);
    if (fd < 0) fail(errno, "cannot create a file beside " + target.string());
    const auto abandon = [&](const char* step) {
        // Saved first because close and unlink may overwrite errno.
        const int error = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        fail(error, std::string("cannot ") + step + " " + temp.string());
    };
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
        ::fchmod(fd, existing.st_mode & 07777) != 0) {
        abandon("set the permissions of");
    }
    if (!writeAll(fd, text)) abandon("write");
    if (::fsync(fd) != 0) abandon("flush");
    // Not through abandon, which would close the descriptor a second time.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        fail(error, "cannot close " + temp.string());
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        fail(error, "cannot replace " + target.string());
    }
}

}  // namespace tellwick::DictionaryExport
