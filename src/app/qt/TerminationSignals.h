#pragma once

#include <signal.h>

#include <array>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace tellwick {

// SIGTERM (what a session manager sends at log-out), SIGHUP (the terminal closed) and SIGINT
// (Ctrl+C) reach `onSignal` on the main thread, where the program ends them the way Quit ends it:
// the store's queued writes finished, the logs flushed. The handler itself only writes the
// signal's number into a pipe, which the main loop watches. A second of the same signal takes
// its default action at once, for a main thread that cannot answer. One at a time, made on the
// main thread of a running Qt application.
class TerminationSignals final {
  public:
    static constexpr std::array<int, 3> handled{SIGTERM, SIGHUP, SIGINT};

    explicit TerminationSignals(std::function<void(int signal)> onSignal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

  private:
    void readSignals();

    std::function<void(int)> onSignal_;
    int readEnd_ = -1;
    int writeEnd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::array<struct sigaction, handled.size()> previous_{};
};

}  // namespace tellwick
