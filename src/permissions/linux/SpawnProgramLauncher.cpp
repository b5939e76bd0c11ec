/*
 * Finds programs the way a shell searches PATH and starts them detached through a double fork.
 * launch builds the argument array and opens /dev/null before forking. The child forks the program
 * and exits at once, and the parent waits only for that child, whose exit status says whether the
 * second fork worked.
 */
#include "permissions/linux/SpawnProgramLauncher.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

extern char** environ;

namespace tellwick {

namespace {

// A name with a slash is checked as given. Otherwise each PATH entry is tried in order and the
// first executable wins, with empty entries skipped: PATH "/a::/b" tries /a/prog, then /b/prog.
// Without PATH, a fixed list is searched.
std::optional<std::string> resolve(std::string_view program) {
    if (program.empty()) return std::nullopt;
    if (program.find('/') != std::string_view::npos) {
        std::string path(program);
        if (access(path.c_str(), X_OK) == 0) return path;
        return std::nullopt;
    }
    const char* env = std::getenv("PATH");
    std::string_view dirs = env ? env : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto colon = dirs.find(':');
        const auto dir = dirs.substr(0, colon);
        if (!dir.empty()) {
            std::string path = std::string(dir) + "/" + std::string(program);
            if (access(path.c_str(), X_OK) == 0) return path;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        dirs.remove_prefix(colon + 1);
    }
}

}  // namespace

bool SpawnProgramLauncher::installed(std::string_view program) {
    return resolve(program).has_value();
}

bool SpawnProgramLauncher::launch(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    const auto path = resolve(argv.front());
    if (!path) return false;
    // Everything the children need is prepared here: between fork and exec only async-signal-safe
    // calls are allowed in a process with threads.
    std::vector<std::string> arguments = argv;
    std::vector<char*> args;
    // These are pointers into the copy, which stays alive through both forks. The list ends with
    // the null pointer that execve needs.
    for (auto& argument : arguments) args.push_back(argument.data());
    args.push_back(nullptr);
    // O_CLOEXEC closes this descriptor in the program at exec, while the copy that dup2 makes on
    // stdin does not carry the flag.
    const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull < 0) return false;

    const pid_t child = fork();
    if (child < 0) {
        close(devNull);
        return false;
    }
    if (child == 0) {
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            // A new session detaches the program from the launcher's terminal and process group.
            setsid();
            // Tellwick ignores a closed pipe; the program it starts keeps the usual end for it.
            signal(SIGPIPE, SIG_DFL);
            dup2(devNull, STDIN_FILENO);
            execve(path->c_str(), args.data(), environ);
            // Reached only when execve fails. No one here waits on the grandchild, so this status
            // is never read.
            _exit(127);
        }
        // The child's status reports only whether the second fork worked: 0 after a fork, 1 when
        // it failed. A failing exec still counts as launched.
        _exit(grandchild < 0 ? 1 : 0);
    }
    close(devNull);
    int status = 0;
    // An interrupted wait is retried; any other error reports failure.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace tellwick
