/*
 * Tests the Promise and Deferred futures and the runOffMain helper. A continuation attached with
 * onReady runs once, either on the delivering thread or at once on the caller, and a dropped
 * promise still delivers an error. get blocks or rethrows and reports with std::future's status
 * and error types. runOffMain chains a future into work on a background runner and then into a
 * callback on the main executor for a weak target, passing failures straight through.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/BackgroundRunner.h"
#include "foundation/Deferred.h"
#include "foundation/ManualMainExecutor.h"
#include "foundation/OffMain.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;

// Where and with what a continuation ran.
struct Seen {
    std::optional<std::thread::id> thread;
    std::string value;
};

// A failed outcome is stored as "error: " plus describeFailure's text, so tests can tell it from a
// value.
void record(Seen& seen, Outcome<std::string> outcome) {
    seen.thread = std::this_thread::get_id();
    seen.value = outcome.ok() ? outcome.value() : "error: " + describeFailure(outcome.error());
}

// A continuation runs once, on the thread that delivers the value, or at once on the caller's when
// the value was already there.
TEST(DeferredTest, AContinuationRunsOnceWhereTheValueIsOrArrives) {
    const auto test = std::this_thread::get_id();
    {
        Promise<std::string> promise;
        auto result = promise.get_future();
        Seen seen;
        result.onReady([&](Outcome<std::string> outcome) { record(seen, std::move(outcome)); });
        // Attaching the continuation consumes the future, so valid turns false.
        EXPECT_FALSE(result.valid());
        EXPECT_FALSE(seen.thread) << "nothing delivered yet";
        std::thread worker([&] { promise.set_value("late"); });
        const auto workerID = worker.get_id();
        worker.join();
        // The continuation ran inside set_value on the worker thread.
        EXPECT_EQ(seen.thread, workerID);
        EXPECT_EQ(seen.value, "late");
    }
    {
        Promise<std::string> promise;
        auto result = promise.get_future();
        promise.set_value("early");
        Seen seen;
        result.onReady([&](Outcome<std::string> outcome) { record(seen, std::move(outcome)); });
        // The value was already set, so onReady ran the continuation on this thread before
        // returning.
        EXPECT_EQ(seen.thread, test);
        EXPECT_EQ(seen.value, "early");
    }
    {
        Seen seen;
        {
            Promise<std::string> dropped;
            dropped.get_future().onReady(
                [&](Outcome<std::string> outcome) { record(seen, std::move(outcome)); });
        }
        // Destroying a promise with an attached continuation runs it on the destroying thread with
        // an error outcome.
        EXPECT_EQ(seen.thread, test);
        EXPECT_NE(seen.value.find("error: "), std::string::npos) << "a dropped promise still answers";
    }
}

TEST(DeferredTest, GetWaitsForTheValueOrRethrowsTheFailure) {
    Promise<int> promise;
    auto result = promise.get_future();
    // A zero wait polls without blocking.
    EXPECT_EQ(result.wait_for(0ms), std::future_status::timeout);
    std::thread worker([&] { promise.set_value(7); });
    EXPECT_EQ(result.get(), 7);
    worker.join();
    // get consumes the future.
    EXPECT_FALSE(result.valid());

    Promise<void> failing;
    auto failed = failing.get_future();
    failing.set_exception(std::make_exception_ptr(std::runtime_error("disk full")));
    EXPECT_EQ(failed.wait_for(0ms), std::future_status::ready);
    EXPECT_THROW(failed.get(), std::runtime_error);
    // A second delivery throws even though the first one was an exception.
    EXPECT_THROW(failing.set_value(), std::future_error) << "delivered once";

    auto broken = std::make_unique<Promise<int>>();
    auto never = broken->get_future();
    broken.reset();
    // A promise destroyed without a value makes get throw instead of blocking forever.
    EXPECT_THROW(never.get(), std::future_error);
}

struct Target {
    std::vector<std::string> seen;
};

// Work that needs a delivered value runs on the runner once it is there; a failed value skips the
// work and reaches the main thread as it is.
TEST(DeferredTest, RunOffMainAfterADeliveredValue) {
    ManualMainExecutor main;
    ManualBackgroundRunner runner;
    auto target = std::make_shared<Target>();
    Promise<std::string> loaded;
    Promise<std::string> failed;
    int workRuns = 0;
    // Counts runs to show the work is skipped for the failed input.
    const auto work = [&](std::string value) {
        ++workRuns;
        return value.size();
    };
    // Runs on the main executor with the work's result or the passed-through failure.
    const auto done = [](Target& t, Outcome<std::size_t> size) {
        t.seen.push_back(size.ok() ? std::to_string(size.value())
                                   : "error: " + describeFailure(size.error()));
    };
    runOffMain(runner, BackgroundRunner::Priority::utility, main, std::weak_ptr<Target>(target),
               loaded.get_future(), work, done);
    runOffMain(runner, BackgroundRunner::Priority::utility, main, std::weak_ptr<Target>(target),
               failed.get_future(), work, done);
    EXPECT_EQ(runner.pendingCount(), 0u) << "nothing waits for the values";

    loaded.set_value("four");
    failed.set_exception(std::make_exception_ptr(std::runtime_error("locked")));
    // The failure reaches the main executor without any runner task, so it is seen first.
    main.runPending();
    EXPECT_EQ(target->seen, std::vector<std::string>{"error: locked"});
    // Only the delivered value queued runner work; running it posts the size of "four", 4, back to
    // main.
    EXPECT_EQ(runner.runAll(), 1u);
    EXPECT_EQ(workRuns, 1);
    main.runPending();
    EXPECT_EQ(target->seen, (std::vector<std::string>{"error: locked", "4"}));
}

}  // namespace
}  // namespace tellwick
