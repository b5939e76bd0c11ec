#pragma once

#include <memory>
#include <stop_token>
#include <type_traits>

#include "foundation/Deferred.h"
#include "foundation/SerialWorker.h"
#include "store/Database.h"

namespace tellwick {

// The connection's serial queue: one thread that owns the connection and runs every operation
// in the order it was submitted, one at a time. Submitting never blocks; the returned Deferred
// carries the result or the operation's exception, and a continuation given to it runs on this
// thread as the operation ends. Because the order is that of submission, an operation submitted
// before another one is committed before it starts, whatever thread waits.
class DatabaseQueue {
  public:
    explicit DatabaseQueue(Database db);
    // Runs what was already submitted, then closes the connection.
    ~DatabaseQueue();
    DatabaseQueue(const DatabaseQueue&) = delete;
    DatabaseQueue& operator=(const DatabaseQueue&) = delete;

    // A read: runs the function on the connection, outside any transaction.
    template <typename F>
    auto read(F work) -> Deferred<std::invoke_result_t<F, Database&>> {
        return submit(std::move(work));
    }

    // A write: the function runs inside one transaction, committed when it returns and rolled
    // back when it throws.
    template <typename F>
    auto write(F work) -> Deferred<std::invoke_result_t<F, Database&>> {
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
    auto submit(F work) -> Deferred<std::invoke_result_t<F, Database&>> {
        using R = std::invoke_result_t<F, Database&>;
        auto promise = std::make_shared<Promise<R>>();
        auto result = promise->get_future();
        // Operations ignore the stop: once stopping, the worker still runs every one already
        // submitted, so no write is lost and no result is left undelivered. The result is
        // delivered outside the operation's catch, so a continuation's failure is not taken for
        // the operation's.
        worker_.post([this, promise, work = std::make_shared<F>(std::move(work))](std::stop_token) {
            promise->deliver([&]() -> Outcome<R> {
                try {
                    if constexpr (std::is_void_v<R>) {
                        (*work)(db_);
                        return Outcome<R>::success({});
                    } else {
                        return Outcome<R>::success((*work)(db_));
                    }
                } catch (...) {
                    return Outcome<R>::failure(std::current_exception());
                }
            }());
        });
        return result;
    }

    Database db_;
    // Last: joined first.
    SerialWorker worker_{
        SerialWorker::Options{.pending = SerialWorker::Pending::run, .name = "tellwick-store"}};
};

}  // namespace tellwick
