// A slow disk for the program under test, loaded with LD_PRELOAD: while the file named by
// TELLWICK_SLOW_SYNC_WHILE exists, every fsync and fdatasync takes 400 ms longer. The store's
// writes then stay queued long enough for an end of the program to find them there.
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using SyncCall = int (*)(int);

void slowDown() {
    const char* flag = std::getenv("TELLWICK_SLOW_SYNC_WHILE");
    if (flag && ::access(flag, F_OK) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(400));
}

SyncCall next(const char* name) {
    return reinterpret_cast<SyncCall>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
    static const SyncCall real = next("fsync");
    slowDown();
    return real(fd);
}

extern "C" int fdatasync(int fd) {
    static const SyncCall real = next("fdatasync");
    slowDown();
    return real(fd);
}
