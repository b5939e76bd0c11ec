#include "store/DatabaseQueue.h"

namespace tellwick {

DatabaseQueue::DatabaseQueue(Database db)
    : db_(std::move(db)), thread_([this](std::stop_token stop) { run(stop); }) {}

DatabaseQueue::~DatabaseQueue() {
    thread_.request_stop();
    thread_.join();
}

void DatabaseQueue::enqueue(std::function<void(Database&)> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
}

void DatabaseQueue::run(std::stop_token stop) {
    for (;;) {
        std::function<void(Database&)> job;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, stop, [&] { return !jobs_.empty(); });
            // Once stopping, the queue is drained before the thread ends, so no future is left
            // without a result.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job(db_);
    }
}

}  // namespace tellwick
