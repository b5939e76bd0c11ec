#include "net/TlsTrust.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tellwick {
namespace {

// A system bundle of every public authority is a few hundred KiB.
constexpr off_t kLargestAuthorityFile = off_t{16} << 20;

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

AuthorityFileReading readAuthorityFile(const std::string& path) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer, for good.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0)
        return {std::nullopt, errno == ENOENT || errno == ENOTDIR ? "no such file" : "unreadable"};
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return {std::nullopt, "unreadable"};
    if (!S_ISREG(info.st_mode)) return {std::nullopt, "not a regular file"};
    if (info.st_size > kLargestAuthorityFile) return {std::nullopt, "too large"};

    std::string contents;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return {std::nullopt, "unreadable"};
        if (got == 0) break;
        contents.append(buffer, static_cast<std::size_t>(got));
        if (static_cast<off_t>(contents.size()) > kLargestAuthorityFile) return {std::nullopt, "too large"};
    }
    return {std::move(contents), {}};
}

TlsTrust TlsTrust::onlyAuthorityIn(std::string pemFile) {
    auto reading = readAuthorityFile(pemFile);
    return onlyAuthority(std::move(reading.contents).value_or(std::string()), std::move(pemFile));
}

}  // namespace tellwick
