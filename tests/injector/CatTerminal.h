#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/ChildProcess.h"
#include "../support/Polling.h"
#include "injector/AXFieldReading.h"

namespace tellwick::testing {

// A terminal running `cat` into a file: what the file receives is what landed in the terminal.
// `firstRun` is shell text run before cat starts (output to scroll the screen, `stty` settings).
class CatTerminal {
  public:
    CatTerminal(std::vector<std::string> terminal, const std::string& appID, AXFieldReading& reader,
                const std::string& firstRun = "")
        : file_(std::string(std::getenv("HOME")) + "/cat-" + appID + ".txt") {
        using namespace std::chrono_literals;
        std::remove(file_.c_str());
        terminal.push_back("sh");
        terminal.push_back("-c");
        terminal.push_back(firstRun + "exec cat > '" + file_ + "'");
        process_.emplace(terminal);
        const auto deadline = std::chrono::steady_clock::now() + readinessTimeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (reader.frontmostBundleID() == appID && std::filesystem::exists(file_)) {
                std::this_thread::sleep_for(500ms);  // the shell has started cat; let the terminal settle
                ready_ = true;
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
    }
    bool ready() const { return ready_; }

    // Waits until the focused field reads as this terminal's screen holding `part`. The window can
    // be up and focused before the terminal's accessible screen is, and for a moment after a
    // terminal of the same name closed, the active window may still be the old one.
    bool screenShows(const std::string& part, AXFieldReading& reader) {
        using namespace std::chrono_literals;
        return waitUntil(
            [&] {
                const auto field = reader.focusedField();
                return field && field->screen && field->value.find(part) != std::string::npos;
            },
            60s, 100ms);
    }

    // What cat wrote once Return ended the last of the text's `lines` lines (the terminal may pass
    // on the keys one by one, and a line break inside the text reaches cat before the rest: the
    // file is read until every line has come through).
    std::string received(std::size_t lines = 1) {
        using namespace std::chrono_literals;
        shellOutput("xdotool key Return");
        std::string content;
        waitUntil(
            [&] {
                content = readFile(file_);
                return static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n')) >= lines;
            },
            30s, 100ms);
        return content;
    }

  private:
    std::string file_;
    std::optional<ChildProcess> process_;
    bool ready_ = false;
};

}  // namespace tellwick::testing
