#include "indicator/qt/QtBoottimeExecutor.h"

#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/Log.h"

namespace tellwick {

struct QtBoottimeExecutor::Timer {
    Timer(int fd, Task task, TaskHandle handle)
        : fd(fd), notifier(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read)),
          task(std::move(task)), handle(std::move(handle)) {}
    ~Timer() {
        notifier.reset();
        ::close(fd);
    }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    int fd;
    std::unique_ptr<QSocketNotifier> notifier;
    Task task;
    TaskHandle handle;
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
        post([this, delay, task = std::move(task), handle]() mutable { arm(delay, std::move(task), handle); });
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
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(delay.count() / 1000);
    spec.it_value.tv_nsec = static_cast<long>(delay.count() % 1000) * 1'000'000L;
    ::timerfd_settime(fd, 0, &spec, nullptr);
    const auto id = nextId_++;
    auto timer = std::make_unique<Timer>(fd, std::move(task), std::move(handle));
    QObject::connect(timer->notifier.get(), &QSocketNotifier::activated, &context_, [this, id] { fire(id); });
    timers_.emplace(id, std::move(timer));
}

void QtBoottimeExecutor::fire(std::uint64_t id) {
    const auto found = timers_.find(id);
    if (found == timers_.end()) return;
    Timer& timer = *found->second;
    timer.notifier->setEnabled(false);
    std::uint64_t expirations = 0;
    [[maybe_unused]] const auto bytes = ::read(timer.fd, &expirations, sizeof expirations);
    Task task = std::move(timer.task);
    const bool cancelled = timer.handle.isCancelled();
    // The notifier is inside its own signal here: it is destroyed on a later turn of the loop.
    post([this, id] { timers_.erase(id); });
    if (!cancelled) task();
}

}  // namespace tellwick
