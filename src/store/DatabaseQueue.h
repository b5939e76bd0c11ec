#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

#include "store/Database.h"

namespace tellwick {

// The connection's serial queue: one thread that owns the connection and runs every operation
// in the order it was submitted, one at a time. Submitting never blocks; the returned future
// carries the result or the operation's exception. Because the order is that of submission, an
// operation submitted before another one is committed before it starts, whatever thread waits.
class DatabaseQueue {
  public:
    explicit DatabaseQueue(Database db);
    // Runs what was already submitted, then closes the connection.
    ~DatabaseQueue();
    DatabaseQueue(const DatabaseQueue&) = delete;
    DatabaseQueue& operator=(const DatabaseQueue&) = delete;

    // A read: runs the function on the connection, outside any transaction.
    template <typename F>
    auto read(F work) -> std::future<std::invoke_result_t<F, Database&>> {
        return submit(std::move(work));
    }

    // A write: the function runs inside one transaction, committed when it returns and rolled
    // back when it throws.
    template <typename F>
    auto write(F work) -> std::future<std::invoke_result_t<F, Database&>> {
        using R = std::invoke_result_t<F, Database&>;
        return submit([work = std::move(work)](Database& db) mutable -> R {
            Transaction transaction(db);
            if constexpr (std::is_void_v<R>) {
                work(db);
                transaction.commit();
            } else {
                R result = work(db);
                transaction.commit();
                return result;
            }
        });
    }

  private:
    template <typename F>
    auto submit(F work) -> std::future<std::invoke_result_t<F, Database&>> {
        using R = std::invoke_result_t<F, Database&>;
        auto task = std::make_shared<std::packaged_task<R(Database&)>>(std::move(work));
        auto future = task->get_future();
        enqueue([task](Database& db) { (*task)(db); });
        return future;
    }

    void enqueue(std::function<void(Database&)> job);
    void run(std::stop_token stop);

    Database db_;
    std::mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<std::function<void(Database&)>> jobs_;
    std::jthread thread_;  // last: it starts after, and is joined before, the fields above go
};

}  // namespace tellwick
