/*
 * Reads a whole regular file up to a size limit. Each failure is reported as a Failure code, with
 * its errno where there is one; otherwise the bytes are returned.
 */
#include "foundation/RegularFileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/UniqueFd.h"

namespace tellwick {

RegularFileRead readRegularFile(const std::filesystem::path& path, std::size_t maxBytes) {
    using Failure = RegularFileRead::Failure;
    const auto failed = [](Failure failure, int error = 0) { return RegularFileRead{failure, error, {}}; };
    RegularFileRead read;
    // O_NONBLOCK lets open return at once on a FIFO, which the fstat check below then refuses as
    // not regular.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return failed(Failure::cannotOpen, errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return failed(Failure::cannotRead, errno);
    if (!S_ISREG(info.st_mode)) return failed(Failure::notRegular);
    if (static_cast<std::size_t>(info.st_size) > maxBytes) return failed(Failure::tooLarge);

    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return failed(Failure::cannotRead, errno);
        if (got == 0) break;
        read.bytes.append(buffer, static_cast<std::size_t>(got));
        // The limit is checked on every chunk too, because the size fstat reported may no longer
        // hold once reading is under way.
        if (read.bytes.size() > maxBytes) return failed(Failure::tooLarge);
    }
    return read;
}

}  // namespace tellwick
