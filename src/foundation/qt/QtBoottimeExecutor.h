#pragma once

#include <QObject>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "foundation/MainExecutor.h"

class QSocketNotifier;

namespace tellwick {

// The Qt main thread as a MainExecutor whose delays count on CLOCK_BOOTTIME, which keeps running
// while the computer sleeps (QTimer counts on CLOCK_MONOTONIC, which stops). Create it on the Qt
// main thread; post() and postAfter() may be called from any thread.
//
// One timerfd serves every delayed task: it is set to the earliest due time of the queue, so a
// task costs no descriptor, and cancelled tasks are let go of as the queue grows, long before
// their due time (a watchdog that re-arms its deadline with every token makes many of them).
class QtBoottimeExecutor final : public MainExecutor {
  public:
    QtBoottimeExecutor();
    ~QtBoottimeExecutor() override;
    QtBoottimeExecutor(const QtBoottimeExecutor&) = delete;
    QtBoottimeExecutor& operator=(const QtBoottimeExecutor&) = delete;

    void post(Task task) override;
    TaskHandle postAfter(std::chrono::milliseconds delay, Task task) override;

  private:
    class TimerFd {
      public:
        TimerFd();
        ~TimerFd();
        TimerFd(const TimerFd&) = delete;
        TimerFd& operator=(const TimerFd&) = delete;
        int get() const { return fd_; }

      private:
        int fd_;
    };
    struct Pending {
        Task task;
        TaskHandle handle;
    };
    // The due time on CLOCK_BOOTTIME, then the order of arming: tasks due together run in the
    // order they were posted.
    using Key = std::pair<std::chrono::nanoseconds, std::uint64_t>;

    void arm(std::chrono::milliseconds delay, Task task, TaskHandle handle);
    void fire();
    // Sets the timerfd to the earliest task still wanted, or disarms it.
    void rearm();
    void dropCancelled();

    // Queued calls addressed to it are dropped when the executor goes away.
    QObject context_;
    TimerFd timerFd_;
    std::unique_ptr<QSocketNotifier> notifier_;  // none when the kernel gave no timerfd
    std::map<Key, Pending> queue_;
    std::optional<std::chrono::nanoseconds> armedFor_;
    std::uint64_t nextId_ = 0;
    std::size_t sweepAt_;
};

}  // namespace tellwick
