/*
 * Tests the threading helpers against manual executors and real threads. ManualMainExecutor stands
 * in for the main thread: nothing posted to it runs until the test calls advance or runPending, so
 * each test can queue work, drop its targets and only then let the queue run. The tests cover
 * postIfAlive and postAfterIfAlive with weak pointers and Lifetime trackers; SerialWorker
 * ordering, results and stop policies; runOffMain and whenReady delivering outcomes back to the
 * main executor; ThreadPoolRunner naming and stopping; and how both worker kinds log a job that
 * throws and keep going.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/BackgroundRunner.h"
#include "foundation/Log.h"
#include "foundation/MainThreadHop.h"
#include "foundation/ManualMainExecutor.h"
#include "foundation/OffMain.h"
#include "foundation/SerialWorker.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;

struct Target {
    std::vector<std::string> seen;
};

TEST(MainThreadHopTest, WorkRunsOnlyWhileItsTargetLives) {
    ManualMainExecutor main;
    auto shared = std::make_shared<Target>();
    auto lifetime = std::make_unique<Lifetime>();
    int lifetimeRuns = 0;

    postIfAlive(main, std::weak_ptr<Target>(shared), [](Target& t) { t.seen.push_back("posted"); });
    postAfterIfAlive(main, 10ms, std::weak_ptr<Target>(shared), [](Target& t) { t.seen.push_back("timed"); });
    postIfAlive(main, *lifetime, [&] { ++lifetimeRuns; });
    // A single advance of 10ms runs both the immediate post and the one due at exactly 10ms, in
    // that order.
    main.advance(10ms);
    EXPECT_EQ(shared->seen, (std::vector<std::string>{"posted", "timed"}));
    EXPECT_EQ(lifetimeRuns, 1);

    // Posted while alive, run after the target went: skipped, without touching freed memory
    // (the sanitizer build would see it).
    postIfAlive(main, std::weak_ptr<Target>(shared), [](Target& t) { t.seen.push_back("late"); });
    // This delayed post falls due within the 10ms advanced below, so it gets its chance to run
    // only after the Lifetime has been destroyed.
    postAfterIfAlive(main, 5ms, *lifetime, [&] { ++lifetimeRuns; });
    postIfAlive(main, *lifetime, [&] { ++lifetimeRuns; });
    // Another thread hops with the tracker it was given while the owner lived.
    std::thread([&main, tracker = lifetime->tracker(), &lifetimeRuns] {
        postIfAlive(main, tracker, [&] { ++lifetimeRuns; });
    }).join();
    // Both targets are gone before the executor runs anything, so every hop queued since the first
    // advance has to find its target dead.
    lifetime.reset();
    shared.reset();
    // All four queued hops are counted, yet lifetimeRuns stays at 1 because none of their bodies
    // ran.
    EXPECT_EQ(main.advance(10ms), 4u);
    EXPECT_EQ(lifetimeRuns, 1);

    // The tracker was taken while this owner lives, and the owner is still alive at runPending, so
    // the hop from the other thread does run.
    auto owner = std::make_unique<Lifetime>();
    std::thread([&main, tracker = owner->tracker(), &lifetimeRuns] {
        postIfAlive(main, tracker, [&] { ++lifetimeRuns; });
    }).join();
    main.runPending();
    EXPECT_EQ(lifetimeRuns, 2);
}

TEST(SerialWorkerTest, RunsJobsInOrderOnItsOwnNamedThreadAndReturnsResultsAndErrors) {
    SerialWorker worker({.name = "tellwick-test"});
    std::vector<int> order;
    std::thread::id seen;
    std::array<char, 16> name{};
    // Each job captures its own index, so the vector reads 0 to 49 only if the jobs ran one at a
    // time in posting order.
    for (int i = 0; i < 50; ++i) worker.post([&order, i](std::stop_token) { order.push_back(i); });
    auto id = worker.submit([&](std::stop_token) {
        seen = std::this_thread::get_id();
        // Linux thread names fit in 16 bytes including the terminator, hence the 16-byte buffer;
        // "tellwick-test" fits.
        pthread_getname_np(pthread_self(), name.data(), name.size());
        return 7;
    });
    // The exception is carried by the future and rethrown by get, so it never leaves the worker
    // thread.
    auto failed = worker.submit([](std::stop_token) -> int { throw std::runtime_error("disk full"); });
    EXPECT_EQ(id.get(), 7);
    EXPECT_THROW(failed.get(), std::runtime_error);
    EXPECT_EQ(worker.call([] { return 3; }), 3);
    EXPECT_NE(seen, std::this_thread::get_id());
    EXPECT_STREQ(name.data(), "tellwick-test");
    // order is read here without a lock; the futures waited on above belong to jobs queued after
    // the 50 posts on the same serial thread.
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

// What happens to queued work at stop: a blocked job sees the stop, and the policy decides
// whether the jobs behind it still run.
TEST(SerialWorkerTest, StopEndsTheRunningWaitThenRunsOrDropsWhatIsQueued) {
    for (auto policy : {SerialWorker::Pending::run, SerialWorker::Pending::drop}) {
        std::atomic<int> ranAfter{0};
        std::atomic<bool> stopSeen{false};
        std::promise<void> blocking;
        std::future<int> queued;
        {
            SerialWorker worker(SerialWorker::Options{.pending = policy});
            // This job holds the thread until destruction, so the four jobs after it are all still
            // queued when the stop comes.
            worker.post([&](std::stop_token stop) {
                blocking.set_value();
                std::mutex m;
                std::condition_variable_any cv;
                std::unique_lock lock(m);
                cv.wait(lock, stop, [] { return false; });  // only a stop ends this wait
                stopSeen = stop.stop_requested();
            });
            for (int i = 0; i < 3; ++i) worker.post([&](std::stop_token) { ++ranAfter; });
            queued = worker.submit([](std::stop_token) { return 1; });
            // Waiting until the first job has started makes sure the worker is destroyed while
            // that job is blocked, not before it began.
            blocking.get_future().wait();
        }  // destruction: stop, settle, join
        EXPECT_TRUE(stopSeen);
        if (policy == SerialWorker::Pending::run) {
            EXPECT_EQ(ranAfter, 3);
            EXPECT_EQ(queued.get(), 1);
        } else {
            EXPECT_EQ(ranAfter, 0);
            EXPECT_THROW(queued.get(), std::future_error);
        }
    }
}

TEST(RunOffMainTest, DeliversValueOrErrorOnTheMainThreadOnlyToALiveTarget) {
    ManualMainExecutor main;
    ManualBackgroundRunner runner;
    auto target = std::make_shared<Target>();
    auto gone = std::make_shared<Target>();
    int goneCalls = 0;

    // This job takes no stop_token while the next one does; runOffMain accepts both shapes.
    runOffMain(
        runner, BackgroundRunner::Priority::utility, main, std::weak_ptr<Target>(target),
        [] { return std::string("loaded"); },
        [](Target& t, Outcome<std::string> r) { t.seen.push_back(r.value()); });
    runOffMain(
        runner, BackgroundRunner::Priority::utility, main, std::weak_ptr<Target>(target),
        [](std::stop_token) { throw std::runtime_error("locked keyring"); },
        [](Target& t, Outcome<void> r) { t.seen.push_back("error: " + describeFailure(r.error())); });
    Promise<int> store;
    // whenReady waits on an existing future rather than on a runner job, so it adds nothing to
    // pendingCount below.
    whenReady(main, std::weak_ptr<Target>(target), store.get_future(),
              [](Target& t, Outcome<int> r) { t.seen.push_back("future " + std::to_string(r.value())); });
    runOffMain(
        runner, BackgroundRunner::Priority::utility, main, std::weak_ptr<Target>(gone), [] { return 1; },
        [&](Target&, Outcome<int>) { ++goneCalls; });
    gone.reset();

    // Three runOffMain calls make three runner jobs, including the one for the target that is
    // already gone.
    EXPECT_EQ(runner.pendingCount(), 3u) << "a delivered result needs no thread to wait for it";
    runner.runAll();
    store.set_value(42);
    // The runner has finished and the promise is set, but the outcomes sit on the main executor
    // until runPending.
    EXPECT_TRUE(target->seen.empty()) << "results wait for the main thread";
    main.runPending();
    EXPECT_EQ(target->seen, (std::vector<std::string>{"loaded", "error: locked keyring", "future 42"}));
    // gone was released before any delivery, so its completion is skipped, not called with an
    // outcome.
    EXPECT_EQ(goneCalls, 0);
}

TEST(ThreadPoolRunnerTest, RunsEveryJobOffTheCallerOnNamedThreadsAndStopsBlockedJobsAtDestruction) {
    std::atomic<int> done{0};
    std::atomic<bool> stopped{false};
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> offCaller{true};
    std::atomic<bool> named{true};
    {
        ThreadPoolRunner pool({.threads = 2, .name = "tellwick-test"});
        std::promise<void> started;
        // This job holds one of the two threads until the pool's destructor requests a stop, so
        // the 20 jobs below share the other thread.
        pool.run([&](std::stop_token stop) {
            started.set_value();
            while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
            stopped = true;
        });
        started.get_future().wait();
        std::promise<void> allDone;
        for (int i = 0; i < 20; ++i) {
            pool.run(BackgroundRunner::Priority::userInitiated, [&](std::stop_token) {
                if (std::this_thread::get_id() == caller) offCaller = false;
                std::array<char, 16> name{};
                pthread_getname_np(pthread_self(), name.data(), name.size());
                if (std::string_view(name.data()) != "tellwick-test") named = false;
                // Each atomic increment returns a different value, so only one job sees 20 and the
                // promise is set exactly once.
                if (++done == 20) allDone.set_value();
            });
        }
        allDone.get_future().wait();
    }
    EXPECT_EQ(done, 20);
    // stopped is read after the pool's scope ends; it is true only because the destructor stopped
    // the spinning job and waited for it.
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(offCaller);
    EXPECT_TRUE(named);
}

// A job that throws is a fault of that job: logged, and the thread goes on with the next job
// (an exception leaving the thread would end the program).
TEST(WorkerThreadsTest, AJobThatThrowsIsLoggedAndTheNextOneStillRuns) {
    Log::Capture capture;
    SerialWorker worker;
    // A single thread means the follow-up job can run only if the thread outlived the throwing
    // job.
    ThreadPoolRunner pool(1);
    const std::vector<std::function<void(BackgroundRunner::Job)>> posts = {
        [&](BackgroundRunner::Job job) { worker.post(std::move(job)); },
        [&](BackgroundRunner::Job job) { pool.run(std::move(job)); },
    };
    for (std::size_t i = 0; i < posts.size(); ++i) {
        capture.clear();
        std::promise<void> next;
        posts[i]([](std::stop_token) { throw std::runtime_error("store closed"); });
        posts[i]([&](std::stop_token) { next.set_value(); });
        // The 10s bound makes a dead worker thread fail the test instead of hanging it.
        EXPECT_EQ(next.get_future().wait_for(10s), std::future_status::ready) << i;
        EXPECT_TRUE(capture.hasLine("app", "background job failed: store closed")) << i;
    }
}

}  // namespace
}  // namespace tellwick
