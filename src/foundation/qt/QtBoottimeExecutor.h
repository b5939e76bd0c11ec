#pragma once

#include <QObject>
#include <cstdint>
#include <map>
#include <memory>

#include "foundation/MainExecutor.h"

class QSocketNotifier;

namespace tellwick {

// The Qt main thread as a MainExecutor whose delays count on CLOCK_BOOTTIME, which keeps running
// while the computer sleeps (QTimer counts on CLOCK_MONOTONIC, which stops). Create it on the Qt
// main thread; post() and postAfter() may be called from any thread.
class QtBoottimeExecutor final : public MainExecutor {
  public:
    QtBoottimeExecutor();
    ~QtBoottimeExecutor() override;
    QtBoottimeExecutor(const QtBoottimeExecutor&) = delete;
    QtBoottimeExecutor& operator=(const QtBoottimeExecutor&) = delete;

    void post(Task task) override;
    TaskHandle postAfter(std::chrono::milliseconds delay, Task task) override;

  private:
    struct Timer;
    void arm(std::chrono::milliseconds delay, Task task, TaskHandle handle);
    void fire(std::uint64_t id);

    // Queued calls addressed to it are dropped when the executor goes away.
    QObject context_;
    std::map<std::uint64_t, std::unique_ptr<Timer>> timers_;
    std::uint64_t nextId_ = 0;
};

}  // namespace tellwick
