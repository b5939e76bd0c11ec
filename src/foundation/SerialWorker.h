#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>

namespace tellwick {

// A thread of its own that runs jobs one at a time, in the order they were posted. Every job is
// handed the worker's stop token, so a long wait inside a job ends when the worker stops.
//
// A job's escaped exception is logged (submit() hands it to the future instead).
//
// The worker owns its thread: stopping (explicitly or by destruction) requests stop, then either
// runs the jobs already posted (`Pending::run`, for work that must not be lost, such as database
// writes) or drops them (`Pending::drop`), and joins. Nothing outlives the worker.
// Runs the job; an exception it lets escape is logged instead of ending the program.
void runGuarded(const std::function<void(std::stop_token)>& job, std::stop_token stop);

class SerialWorker {
  public:
    using Job = std::function<void(std::stop_token)>;
    enum class Pending { run, drop };

    struct Options {
        Pending pending = Pending::drop;
        // The name the thread shows in tools (Linux keeps 15 bytes); none when empty.
        std::string name;
        // Runs first on the worker's thread (a library that must be set up on the thread that uses it).
        std::function<void()> onStart;
        // Runs last on the worker's thread, after the final job.
        std::function<void()> onStop;
    };

    SerialWorker() : SerialWorker(Options{}) {}
    explicit SerialWorker(Options options);
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Queues a job. After stop() it is dropped.
    void post(Job job);

    // Queues a job and returns its result (or its exception) as a future. A job dropped at stop
    // leaves a broken promise.
    template <typename F>
    auto submit(F work) -> std::future<std::invoke_result_t<F, std::stop_token>> {
        using R = std::invoke_result_t<F, std::stop_token>;
        auto task = std::make_shared<std::packaged_task<R(std::stop_token)>>(std::move(work));
        auto future = task->get_future();
        post([task](std::stop_token stop) { (*task)(stop); });
        return future;
    }

    // Runs the job on the worker and waits for it. Never call it from the worker itself, nor
    // from the main thread with anything that may block.
    template <typename F>
    auto call(F work) -> std::invoke_result_t<F> {
        return submit([work = std::move(work)](std::stop_token) mutable { return work(); }).get();
    }

    // Requests stop, settles the pending jobs by the worker's policy and joins. Idempotent.
    void stop();
    bool isCurrentThread() const { return std::this_thread::get_id() == threadId_; }
    std::stop_token stopToken() const { return thread_.get_stop_token(); }

  private:
    void run(std::stop_token stop);

    Options options_;
    std::mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<Job> jobs_;
    bool accepting_ = true;
    std::thread::id threadId_;
    std::jthread thread_;  // last: it starts after, and is joined before, the fields above go
};

}  // namespace tellwick
