/*
 * Runs BackgroundRunner jobs either on a fixed pool of threads or, for tests, on the caller's
 * thread. The pool's threads share one Shared block, which holds the mutex, the two queues and the
 * threads themselves. Each run() queues a job under the mutex and wakes one worker, and the worker
 * takes the job under the lock but runs it outside it.
 */
#include "foundation/BackgroundRunner.h"

#include <algorithm>
#include <condition_variable>
#include <thread>

#include "foundation/SerialWorker.h"
#include "foundation/ThreadName.h"

namespace tellwick {

struct ThreadPoolRunner::Shared {
    std::mutex mutex;
    std::condition_variable_any ready;
    std::deque<Job> urgent;  // user-initiated
    std::deque<Job> jobs;    // utility
    std::vector<std::jthread> threads;

    bool empty() const { return urgent.empty() && jobs.empty(); }
    // Precondition: at least one queue is non-empty, which the worker's wait predicate ensures.
    // Urgent jobs always come out first.
    Job take() {
        auto& from = urgent.empty() ? jobs : urgent;
        Job job = std::move(from.front());
        from.pop_front();
        return job;
    }
};

ThreadPoolRunner::ThreadPoolRunner(Options options) : shared_(std::make_shared<Shared>()) {
    // A request for zero threads still gets one, so queued jobs always have a worker.
    for (std::size_t i = 0; i < std::max<std::size_t>(options.threads, 1); ++i) {
        shared_->threads.emplace_back([shared = shared_.get(), name = options.name](std::stop_token stop) {
            nameCurrentThread(name);
            for (;;) {
                Job job;
                {
                    std::unique_lock lock(shared->mutex);
                    // The wait returns false only once stop is requested while both queues are
                    // empty; the thread then exits.
                    if (!shared->ready.wait(lock, stop, [&] { return !shared->empty(); })) return;
                    job = shared->take();
                }
                runGuarded(job, stop);
            }
        });
    }
}

// All stops are requested before any join, so the threads wind down together. Joining here, before
// shared_ is released, keeps the Shared that the threads point at alive until they end.
ThreadPoolRunner::~ThreadPoolRunner() {
    for (auto& thread : shared_->threads) thread.request_stop();
    for (auto& thread : shared_->threads) thread.join();
}

void ThreadPoolRunner::run(Priority priority, Job job) {
    {
        std::lock_guard lock(shared_->mutex);
        (priority == Priority::userInitiated ? shared_->urgent : shared_->jobs).push_back(std::move(job));
    }
    shared_->ready.notify_one();
}

void ManualBackgroundRunner::run(Priority, Job job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
}

bool ManualBackgroundRunner::runNext() {
    Job job;
    {
        std::lock_guard lock(mutex_);
        if (jobs_.empty()) return false;
        job = std::move(jobs_.front());
        jobs_.pop_front();
    }
    job(stop_.get_token());
    return true;
}

std::size_t ManualBackgroundRunner::runAll() {
    std::size_t ran = 0;
    while (runNext()) ++ran;
    return ran;
}

std::size_t ManualBackgroundRunner::pendingCount() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

}  // namespace tellwick
