#include "foundation/qt/QtBoottimeExecutor.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <ctime>

#include "foundation/Log.h"

namespace tellwick {

namespace {

// Below this many queued tasks, cancelled ones simply wait for their due time.
constexpr std::size_t kSmallestSweep = 64;

std::chrono::nanoseconds boottimeNow() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

QtBoottimeExecutor::TimerFd::TimerFd() : fd_(::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC)) {
    // Kernels before 3.15 have no boot-time timerfd; a monotonic timer is the nearest there.
    if (fd_ < 0) Log::app().error("timerfd_create(CLOCK_BOOTTIME) failed: errno {}", errno);
}

QtBoottimeExecutor::TimerFd::~TimerFd() {
    if (fd_ >= 0) ::close(fd_);
}

QtBoottimeExecutor::QtBoottimeExecutor() : sweepAt_(kSmallestSweep) {
    if (timerFd_.get() < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(timerFd_.get(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, &context_, [this] { fire(); });
}

// The notifier goes before the descriptor it watches (members are destroyed in reverse order).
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
        // The queue belongs to the main thread.
        post(
            [this, delay, task = std::move(task), handle]() mutable { arm(delay, std::move(task), handle); });
    }
    return handle;
}

void QtBoottimeExecutor::arm(std::chrono::milliseconds delay, Task task, TaskHandle handle) {
    if (!notifier_) {
        QTimer::singleShot(delay, &context_, [task = std::move(task), handle] {
            if (!handle.isCancelled()) task();
        });
        return;
    }
    // An absolute expiry on the same clock, so that tasks that fell due together run in due order.
    const auto due = boottimeNow() + delay;
    queue_.emplace(Key{due, nextId_++}, Pending{std::move(task), std::move(handle)});
    if (queue_.size() >= sweepAt_) dropCancelled();
    if (!armedFor_ || due < *armedFor_) rearm();
}

void QtBoottimeExecutor::fire() {
    std::uint64_t expirations = 0;
    [[maybe_unused]] const auto bytes = ::read(timerFd_.get(), &expirations, sizeof expirations);
    armedFor_.reset();
    // Everything due by now runs, earliest first. A task may post or cancel others (or run a
    // nested event loop that comes back here): each is taken off the queue before it runs.
    const auto now = boottimeNow();
    while (!queue_.empty() && queue_.begin()->first.first <= now) {
        auto node = queue_.extract(queue_.begin());
        Pending& pending = node.mapped();
        if (!pending.handle.isCancelled()) pending.task();
    }
    rearm();
}

void QtBoottimeExecutor::rearm() {
    while (!queue_.empty() && queue_.begin()->second.handle.isCancelled()) queue_.erase(queue_.begin());
    itimerspec expiry{};  // all zero: disarmed
    if (queue_.empty()) {
        armedFor_.reset();
    } else {
        const auto due = queue_.begin()->first.first;
        if (armedFor_ == due) return;
        armedFor_ = due;
        expiry.it_value.tv_sec =
            static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(due).count());
        expiry.it_value.tv_nsec = static_cast<long>((due % std::chrono::seconds(1)).count());
    }
    ::timerfd_settime(timerFd_.get(), TFD_TIMER_ABSTIME, &expiry, nullptr);
}

void QtBoottimeExecutor::dropCancelled() {
    std::erase_if(queue_, [](const auto& entry) { return entry.second.handle.isCancelled(); });
    // The next sweep comes when the queue has doubled again, so sweeping costs O(1) per task.
    sweepAt_ = std::max(kSmallestSweep, 2 * queue_.size());
}

}  // namespace tellwick
