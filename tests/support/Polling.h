#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace tellwick::testing {

// How long a test waits for a program it started to reach a state the test needs (its window up
// and active, its field focused, the keys it was sent shown): a machine whose cores are all taken
// can need far longer than a quiet one, so only a program that hangs reaches it.
inline constexpr std::chrono::seconds readinessTimeout{180};

// Asks `condition` every `interval` until it holds (true) or `timeout` has passed (false): for
// waiting on another process, which no virtual clock reaches.
inline bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                      std::chrono::milliseconds interval = std::chrono::milliseconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(interval);
    }
    return true;
}

// The whole file; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace tellwick::testing
