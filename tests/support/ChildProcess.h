#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tellwick::testing {

// A program started for a test, with its stdout collected; killed when the test is done with it.
class ChildProcess {
  public:
    // `env` entries "NAME=value" are set, "NAME" alone is removed, in the child only.
    ChildProcess(std::vector<std::string> argv, std::vector<std::string> env = {}) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            for (const auto& e : env) {
                const auto eq = e.find('=');
                if (eq == std::string::npos)
                    unsetenv(e.c_str());
                else
                    setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
            }
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        close(fds[1]);
        out_ = fds[0];
    }
    ~ChildProcess() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // How the program ended (a waitpid status), once outputAtExit saw it end.
    int waitStatus() const { return status_; }

    // Everything the program wrote until it exited; nothing when it did not exit in time.
    std::optional<std::string> outputAtExit(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::string output;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd fd{out_, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const auto n = read(out_, buffer, sizeof buffer);
            if (n > 0) {
                output.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            waitpid(pid_, &status_, 0);
            exited_ = true;
            return output;
        }
    }

    // The same without its final line break: what a dialog prints as its answer.
    std::optional<std::string> answerAtExit() {
        auto out = outputAtExit();
        if (out && !out->empty() && out->back() == '\n') out->pop_back();
        return out;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
    int status_ = 0;
};

// Runs a command line through the shell and returns its stdout.
inline std::string shellOutput(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

}  // namespace tellwick::testing
