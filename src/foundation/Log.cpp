/*
 * Gives every category logger one shared distributing sink, chosen once per process: the systemd
 * journal when its socket is writable, otherwise stderr with a timestamped pattern. Each named
 * accessor makes its logger on first call through makeLogger, which attaches that hub. A Capture
 * adds its own bounded sink to the same hub for as long as it lives. That sink therefore records
 * lines from every logger, including ones created after the Capture.
 */
#include "foundation/Log.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <deque>
#include <mutex>

namespace tellwick::Log {
namespace {

class JournalSink final : public spdlog::sinks::base_sink<std::mutex> {
  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        const std::string message(msg.payload.data(), msg.payload.size());
        const std::string category(msg.logger_name.data(), msg.logger_name.size());
        // err and critical become LOG_ERR; every lower level, warn included, is sent as LOG_INFO.
        const int priority = msg.level >= spdlog::level::err ? LOG_ERR : LOG_INFO;
        // The subsystem goes through "%.*s" with an explicit length because a string_view need not
        // end in a NUL. The argument list must end with nullptr.
        sd_journal_send("MESSAGE=%s", message.c_str(), "PRIORITY=%i", priority, "SYSLOG_IDENTIFIER=tellwick",
                        "TELLWICK_SUBSYSTEM=%.*s", static_cast<int>(subsystem.size()), subsystem.data(),
                        "TELLWICK_CATEGORY=%s", category.c_str(), nullptr);
    }
    void flush_() override {}
};

bool journalIsRunning() {
    // Only checks that the journal socket is writable; it runs once, inside the static initialiser
    // below.
    return ::access("/run/systemd/journal/socket", W_OK) == 0;
}

// The sinks every logger writes to. Capture sinks come and go at run time, which the
// distributing sink allows under its own lock.
std::shared_ptr<spdlog::sinks::dist_sink_mt> sharedSinks() {
    // A function-local static, so the sink choice is made once and holds for the process's life,
    // even if the journal starts later.
    static const auto sinks = [] {
        auto hub = std::make_shared<spdlog::sinks::dist_sink_mt>();
        if (journalIsRunning()) {
            hub->add_sink(std::make_shared<JournalSink>());
        } else {
            auto err = std::make_shared<spdlog::sinks::stderr_sink_mt>();
            err->set_pattern("%Y-%m-%d %H:%M:%S.%e tellwick[%n] %l: %v");
            hub->add_sink(err);
        }
        return hub;
    }();
    return sinks;
}

}  // namespace

class Capture::Sink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    // Returns a copy, so callers can walk the lines without holding the sink's lock.
    std::vector<CapturedLine> lines() {
        std::lock_guard lock(mutex_);
        return {lines_.begin(), lines_.end()};
    }
    // Takes the same base_sink mutex that sink_it_ runs under.
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        // sink_it_ already runs under base_sink's lock. At capacity the oldest line is dropped, so
        // only the latest 10000 lines are kept.
        if (lines_.size() == kCapacity) lines_.pop_front();
        lines_.push_back({std::string(msg.logger_name.data(), msg.logger_name.size()), msg.level,
                          std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}

  private:
    static constexpr std::size_t kCapacity = 10000;
    std::deque<CapturedLine> lines_;
};

std::shared_ptr<spdlog::logger> makeLogger(std::string_view category) {
    auto logger = std::make_shared<spdlog::logger>(std::string(category), sharedSinks());
    // Debug and trace lines are discarded before they reach any sink.
    logger->set_level(spdlog::level::info);
    // Error lines are flushed at once rather than left buffered.
    logger->flush_on(spdlog::level::err);
    return logger;
}

// Each accessor keeps its logger in a function-local static, created on the first call.
#define TELLWICK_LOGGER(fn, category)                    \
    spdlog::logger& fn() {                               \
        static const auto logger = makeLogger(category); \
        return *logger;                                  \
    }
TELLWICK_LOGGER(app, "app")
TELLWICK_LOGGER(hotkey, "hotkey")
TELLWICK_LOGGER(audio, "audio")
TELLWICK_LOGGER(asr, "asr")
TELLWICK_LOGGER(cleanup, "cleanup")
TELLWICK_LOGGER(injector, "injector")
TELLWICK_LOGGER(indicator, "indicator")
TELLWICK_LOGGER(store, "store")
#undef TELLWICK_LOGGER

void flushAll() {
    // Calling an accessor creates any logger not yet made. A category added above must also be
    // listed here to be flushed.
    for (auto* category : {&app, &hotkey, &audio, &asr, &cleanup, &injector, &indicator, &store})
        category().flush();
}

Capture::Capture() : sink_(std::make_shared<Sink>()) {
    sharedSinks()->add_sink(sink_);
}

Capture::~Capture() {
    // Detaches from the hub so that loggers stop recording into this capture once it is gone.
    sharedSinks()->remove_sink(sink_);
}

std::vector<CapturedLine> Capture::lines() const {
    return sink_->lines();
}

bool Capture::contains(std::string_view text) const {
    // A substring match over messages of every category; hasLine instead needs both the category
    // and the message to be exactly equal.
    for (const auto& line : lines()) {
        if (line.message.find(text) != std::string::npos) return true;
    }
    return false;
}

bool Capture::hasLine(std::string_view category, std::string_view message) const {
    for (const auto& line : lines()) {
        if (line.category == category && line.message == message) return true;
    }
    return false;
}

void Capture::clear() {
    sink_->clear();
}

}  // namespace tellwick::Log
