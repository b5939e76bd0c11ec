#include "foundation/qt/QtBoottimeExecutor.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <ctime>

#include "foundation/Log.h"

namespace tellwick {

namespace {

std::chrono::nanoseconds boottimeNow() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

struct QtBoottimeExecutor::Timer {
    Timer(int fd, std::chrono::nanoseconds due, Task task, TaskHandle handle)
        : fd(fd),
          due(due),
          notifier(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read)),
          task(std::move(task)),
          handle(std::move(handle)) {}
    ~Timer() {
        notifier.reset();
        ::close(fd);
    }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    int fd;
    std::chrono::nanoseconds due;  // on CLOCK_BOOTTIME
    std::unique_ptr<QSocketNotifier> notifier;
    Task task;
    TaskHandle handle;
    bool done = false;
};

QtBoottimeExecutor::QtBoottimeExecutor() = default;

QtBoottimeExecutor::~QtBoottimeExecutor() = default;

void QtBoottimeExecutor::post(Task task) {
    QMetaObject::invokeMethod(&context_, std::move(task), Qt::QueuedConnection);
}

TaskHandle QtBoottimeExecutor::postAfter(std::chrono::milliseconds delay, Task task) {
    TaskHandle handle(std::make_shared<std::atomic<bool>>(false));
    // A timerfd armed with zero is disarmed, so a task that is due at once is simply queued.
    if (delay <= std::chrono::milliseconds{0}) {
        post([task = std::move(task), handle] {
            if (!handle.isCancelled()) task();
        });
    } else if (QThread::currentThread() == context_.thread()) {
        arm(delay, std::move(task), handle);
    } else {
        // The socket notifier must be created on the thread that runs it.
        post(
            [this, delay, task = std::move(task), handle]() mutable { arm(delay, std::move(task), handle); });
    }
    return handle;
}

void QtBoottimeExecutor::arm(std::chrono::milliseconds delay, Task task, TaskHandle handle) {
    const int fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) {
        // Kernels before 3.15 have no boot-time timerfd; a monotonic timer is the nearest there.
        Log::app().error("timerfd_create(CLOCK_BOOTTIME) failed: errno {}", errno);
        QTimer::singleShot(delay, &context_, [task = std::move(task), handle] {
            if (!handle.isCancelled()) task();
        });
        return;
    }
    // An absolute expiry on the same clock, so that timers that fell due together can be put back
    // in order when they fire.
    const auto due = boottimeNow() + delay;
    itimerspec expiry{};
    expiry.it_value.tv_sec =
        static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(due).count());
    expiry.it_value.tv_nsec = static_cast<long>((due % std::chrono::seconds(1)).count());
    ::timerfd_settime(fd, TFD_TIMER_ABSTIME, &expiry, nullptr);
    const auto id = nextId_++;
    auto timer = std::make_unique<Timer>(fd, due, std::move(task), std::move(handle));
    QObject::connect(timer->notifier.get(), &QSocketNotifier::activated, &context_, [this, id] { fire(id); });
    timers_.emplace(id, std::move(timer));
}

void QtBoottimeExecutor::fire(std::uint64_t id) {
    const auto found = timers_.find(id);
    if (found == timers_.end() || found->second->done) return;
    // When the loop was busy (or the computer asleep), several timers are readable at once and Qt
    // reports them in descriptor order. Each activation therefore runs the earliest timer that is
    // due; the one that woke us stays readable and is reported again on the next pass.
    auto earliest = found;
    const auto now = boottimeNow();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        const Timer& candidate = *it->second;
        if (candidate.done || candidate.due > now) continue;
        if (candidate.due < earliest->second->due ||
            (candidate.due == earliest->second->due && it->first < earliest->first))
            earliest = it;
    }
    const auto chosen = earliest->first;
    Timer& timer = *earliest->second;
    timer.done = true;
    timer.notifier->setEnabled(false);
    std::uint64_t expirations = 0;
    [[maybe_unused]] const auto bytes = ::read(timer.fd, &expirations, sizeof expirations);
    Task task = std::move(timer.task);
    const bool cancelled = timer.handle.isCancelled();
    // The notifier may be inside its own signal here: it is destroyed on a later turn of the loop.
    post([this, chosen] { timers_.erase(chosen); });
    if (!cancelled) task();
}

}  // namespace tellwick
