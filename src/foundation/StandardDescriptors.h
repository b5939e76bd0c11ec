#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tellwick {

// Gives each closed standard descriptor (0, 1, 2) /dev/null. A process started with them closed
// (a launcher's or a shell's `>&-`) would hand their numbers to its first files and sockets, and
// every write meant for stdout or stderr would then go into those: a log line into an X
// connection or the single-instance lock. Call it first thing in main, while nothing else runs.
inline void fillClosedStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number, which is this one: those below it are open by now.
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened > STDERR_FILENO) ::close(opened);
    }
}

}  // namespace tellwick
