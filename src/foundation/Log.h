#pragma once

#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One logger per category, all under the application's subsystem. Messages use fmt syntax:
// "{}" for text and integers, "{:f}" for a six-decimal float, "{:.2f}" for a fixed precision,
// a bool argument prints true/false. Only two levels are used: info and error.
namespace tellwick::Log {

inline constexpr std::string_view subsystem = "com.tellwick.Tellwick";

spdlog::logger& app();
spdlog::logger& hotkey();
spdlog::logger& audio();
spdlog::logger& asr();
spdlog::logger& cleanup();
spdlog::logger& injector();
spdlog::logger& indicator();
spdlog::logger& store();

// Writes out what every category above holds.
void flushAll();

// Opens a logger for the category on the process's shared sinks: the systemd journal when it is
// running (fields SYSLOG_IDENTIFIER "tellwick", TELLWICK_SUBSYSTEM, TELLWICK_CATEGORY), stderr
// otherwise.
std::shared_ptr<spdlog::logger> makeLogger(std::string_view category);

struct CapturedLine {
    std::string category;
    spdlog::level::level_enum level;
    std::string message;
};

// While alive, every line written by any logger is also recorded here, word for word.
class Capture {
  public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<CapturedLine> lines() const;
    // True when any recorded message contains the text.
    bool contains(std::string_view text) const;
    // True when a line of that category has exactly this message.
    bool hasLine(std::string_view category, std::string_view message) const;
    void clear();

    class Sink;

  private:
    std::shared_ptr<Sink> sink_;
};

}  // namespace tellwick::Log
