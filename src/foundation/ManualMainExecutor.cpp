/*
 * Keeps tasks in a map keyed by due time and then posting sequence, so the map's order is the run
 * order. popDue removes one due task under the mutex and the caller runs it with the lock
 * released, so a running task may post more. Virtual time moves only in popDue and advance.
 */
#include "foundation/ManualMainExecutor.h"

namespace tellwick {

void ManualMainExecutor::post(Task task) {
    // A zero-delay postAfter, so the task runs after every task already due now.
    postAfter(std::chrono::milliseconds{0}, std::move(task));
}

TaskHandle ManualMainExecutor::postAfter(std::chrono::milliseconds delay, Task task) {
    TaskHandle handle(std::make_shared<std::atomic<bool>>(false));
    std::lock_guard lock(mutex_);
    // A negative delay is clamped, making the task due now.
    const auto due = now_ + std::max(delay, std::chrono::milliseconds{0});
    // The sequence number breaks ties, so tasks due in the same millisecond run in posting order.
    queue_.emplace(std::make_pair(due, nextSeq_++), Entry{std::move(task), handle});
    return handle;
}

bool ManualMainExecutor::popDue(std::chrono::milliseconds until, Entry& out) {
    std::lock_guard lock(mutex_);
    while (!queue_.empty()) {
        auto first = queue_.begin();
        if (first->first.first > until) return false;
        Entry entry = std::move(first->second);
        // The clock jumps to each task's due time before it runs: advance(100) with a task due at
        // 30 runs it while now() reads 30.
        if (first->first.first > now_) now_ = first->first.first;
        queue_.erase(first);
        // A cancelled task is removed here without running and not counted.
        if (entry.handle.isCancelled()) continue;
        out = std::move(entry);
        return true;
    }
    return false;
}

std::size_t ManualMainExecutor::runPending() {
    std::size_t ran = 0;
    Entry entry;
    // Tasks posted during this loop with zero delay are also due now and run; delayed ones wait.
    while (popDue(now(), entry)) {
        entry.task();
        ++ran;
    }
    return ran;
}

std::size_t ManualMainExecutor::advance(std::chrono::milliseconds by) {
    const auto target = now() + by;
    std::size_t ran = 0;
    Entry entry;
    while (popDue(target, entry)) {
        entry.task();
        ++ran;
    }
    std::lock_guard lock(mutex_);
    // The clock ends at the target even when no task was due that late.
    now_ = target;
    return ran;
}

std::chrono::milliseconds ManualMainExecutor::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::size_t ManualMainExecutor::pendingCount() const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& [key, entry] : queue_) {
        if (!entry.handle.isCancelled()) ++count;
    }
    return count;
}

}  // namespace tellwick
