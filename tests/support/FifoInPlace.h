#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <utility>

namespace tellwick::testing {

// A FIFO put where a file was, as anything may be put in place of a file a program read at its
// start. Nobody writes it, so whoever opens it to read waits for a writer, for good. When it goes,
// it lets such a reader go (a writer comes and goes at once: the reader sees an empty file), so
// that a test of a client that still opens the file fails instead of hanging.
class FifoInPlace {
  public:
    explicit FifoInPlace(std::filesystem::path path) : path_(std::move(path)) {
        std::filesystem::remove(path_);
        if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    }
    ~FifoInPlace() {
        // With no reader waiting, a writer that does not wait fails at once: nothing to let go.
        const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
    }
    FifoInPlace(const FifoInPlace&) = delete;
    FifoInPlace& operator=(const FifoInPlace&) = delete;

  private:
    std::filesystem::path path_;
};

}  // namespace tellwick::testing
