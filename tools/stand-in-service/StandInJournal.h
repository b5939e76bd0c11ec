#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

namespace tellwick::standin {

// Everything the service received, one JSON object per line, written as it happens so a test can
// read the file while the service runs. Each line carries "t": milliseconds since the service
// started, and "event". Callers redact secrets before they write.
class StandInJournal {
  public:
    // Nothing is written without a path. Throws std::runtime_error when the file cannot be made.
    explicit StandInJournal(std::optional<std::filesystem::path> path);

    void write(nlohmann::json line);

  private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    std::mutex mutex_;
    std::unique_ptr<std::FILE, FileCloser> file_;
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace tellwick::standin
