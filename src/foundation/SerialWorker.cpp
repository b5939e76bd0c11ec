#include "foundation/SerialWorker.h"

#include <exception>

#include "foundation/Log.h"
#include "foundation/OffMain.h"
#include "foundation/ThreadName.h"

namespace tellwick {

// A job that lets an exception escape would end the program from its worker's thread; it is a
// fault of that job, logged, and the worker goes on with the next one.
void runGuarded(const std::function<void(std::stop_token)>& job, std::stop_token stop) {
    try {
        job(stop);
    } catch (...) {
        Log::app().error("background job failed: {}", describeFailure(std::current_exception()));
    }
}

SerialWorker::SerialWorker(Options options) : options_(std::move(options)) {
    std::promise<void> started;
    auto ready = started.get_future();
    thread_ = std::jthread([this, &started](std::stop_token stop) {
        threadId_ = std::this_thread::get_id();
        nameCurrentThread(options_.name);
        started.set_value();
        run(stop);
    });
    ready.wait();  // threadId_ is set before anyone can ask
}

SerialWorker::~SerialWorker() {
    stop();
}

void SerialWorker::post(Job job) {
    {
        std::lock_guard lock(mutex_);
        if (!accepting_) return;
        jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
}

void SerialWorker::stop() {
    if (!thread_.joinable()) return;
    // A worker is never stopped from one of its own jobs: join would throw (and end the program).
    thread_.request_stop();
    thread_.join();
}

void SerialWorker::run(std::stop_token stop) {
    if (options_.onStart) options_.onStart();
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, stop, [&] { return !jobs_.empty(); });
            if (stop.stop_requested()) {
                accepting_ = false;
                if (options_.pending == Pending::drop || jobs_.empty()) {
                    auto dropped = std::move(jobs_);  // destroyed outside the lock
                    lock.unlock();
                    break;
                }
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        runGuarded(job, stop);
    }
    if (options_.onStop) options_.onStop();
}

}  // namespace tellwick
