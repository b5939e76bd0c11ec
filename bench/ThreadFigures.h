#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "support/Polling.h"

namespace tellwick::bench {

// A figure of one thread of a running process (CPU time, context switches), by its name: the main
// thread is "main", the others carry the name they set (or the program's).
struct ThreadFigure {
    std::string name;
    double value = 0;
};
using ThreadFigures = std::map<std::string, ThreadFigure>;  // by thread id
// Reads a thread's figure from its /proc/<pid>/task/<tid> folder; nothing for a thread that ended
// while it was read.
using ThreadReader = std::function<std::optional<double>(const std::filesystem::path& task)>;

inline ThreadFigures readThreads(pid_t pid, const ThreadReader& read) {
    ThreadFigures figures;
    std::error_code gone;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", gone)) {
        const auto value = read(task.path());
        if (!value) continue;
        std::string name = testing::readFile(task.path() / "comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        if (task.path().filename() == std::to_string(pid)) name = "main";
        figures[task.path().filename().string()] = {name, *value};
    }
    return figures;
}

// How much each thread's figure grew over `window`. Linux keeps the figures per thread only, and
// they go with the thread when it ends, so the threads are looked at every `interval`: one that
// began in the window counts from zero and one that ended counts up to its last reading. Only a
// thread that began and ended between two readings goes unseen.
inline ThreadFigures growthOver(pid_t pid, std::chrono::milliseconds window,
                                std::chrono::milliseconds interval, const ThreadReader& read) {
    const auto start = readThreads(pid, read);
    auto last = start;
    const auto end = std::chrono::steady_clock::now() + window;
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(interval);
        for (const auto& [tid, figure] : readThreads(pid, read)) last[tid] = figure;
    }
    for (auto& [tid, figure] : last) {
        const auto before = start.find(tid);
        if (before != start.end()) figure.value -= before->second.value;
    }
    return last;
}

}  // namespace tellwick::bench
