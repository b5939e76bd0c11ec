#pragma once

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace tellwick::testing {

// Starts a display server of its own (the way run-in-session does), so that a test can take it
// away. Like a desktop's server, it keeps its state when its last client leaves: by default Xvfb
// then resets, and a client that connects meanwhile (a key tap opening right after its
// permission check closed the only connection) is refused, for as long as a second on a busy
// machine.
class PrivateDisplay {
  public:
    PrivateDisplay() {
        const char* root = std::getenv("TELLWICK_SESSION_ROOT");
        base_ = std::string(root ? root : "/tmp") + "/private-display";
        // The shell opens the number file in the background, after system() returns: an earlier
        // display's number must not be there to be read.
        std::error_code ignored;
        std::filesystem::remove(base_ + ".number", ignored);
        if (std::system(("Xvfb -displayfd 3 -nolisten tcp -noreset 3>'" + base_ + ".number' >'" + base_ +
                         ".log' 2>&1 & echo $! >'" + base_ + ".pid'")
                            .c_str()) != 0)
            return;
        for (int i = 0; i < 1000 && name_.empty(); ++i) {
            std::ifstream number(base_ + ".number");
            std::string line;
            if (std::getline(number, line) && !line.empty())
                name_ = ":" + line;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream pidFile(base_ + ".pid");
        pidFile >> pid_;
    }
    ~PrivateDisplay() { stop(); }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 500 && kill(pid_, 0) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pid_ = -1;
    }
    const std::string& name() const { return name_; }

  private:
    std::string base_;
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace tellwick::testing
