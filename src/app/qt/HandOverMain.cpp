// `tellwick`: a start while a copy already runs on this display hands over from here, before any
// library of the program is loaded; every other start becomes the program itself (libexec/tellwick
// beside this file, under the same name, so the process keeps its name), which claims the single
// instance in full: a copy still starting, another runtime folder, a folder that is not private.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "app/qt/HandOver.h"
#include "foundation/StandardDescriptors.h"

int main(int, char** argv) {
    tellwick::fillClosedStandardDescriptors();
    // Whether or not anyone reads what the front says (a launcher that closed the pipe, `| head`),
    // the start worked or failed as its status says; a write nobody reads must not end it by a
    // signal, reporting a hand-over that happened as a failure.
    ::signal(SIGPIPE, SIG_IGN);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* display = std::getenv("DISPLAY");
    if (runtime && display && *display &&
        tellwick::handover::tellListeningCopy(runtime, std::optional<std::string>(display))) {
        std::fputs(tellwick::handover::kHandedOverNotice, stdout);
        return 0;
    }
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        std::fprintf(stderr, "Tellwick cannot find its own program file: %s.\n", error.message().c_str());
        return 1;
    }
    const std::filesystem::path program = self.parent_path() / "libexec" / "tellwick";
    // The program chooses for itself; an ignored signal would stay ignored through the exec.
    ::signal(SIGPIPE, SIG_DFL);
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "Tellwick cannot start %s: %s.\n", program.c_str(), std::strerror(errno));
    return 1;
}
