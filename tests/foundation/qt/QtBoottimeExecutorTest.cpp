/*
 * Tests QtBoottimeExecutor on the Qt application thread. postAfter returns a TaskHandle whose
 * cancel stops the task from running. The tests check due-time ordering, including tasks that all
 * fell due while the thread slept; that cancelled tasks give back their captures and open no
 * descriptors; that a task can post the next one from inside the run; that posts from other
 * threads run on the application thread; and that the executor's destruction drops what it still
 * holds.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/qt/QtBoottimeExecutor.h"
#include "support/qt/QtTestApplication.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;

// Counts entries under /proc/self/fd. The iterator's own descriptor is included in every call
// alike, so comparing two counts still holds.
std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

TEST(QtBoottimeExecutorTest, RunsDelayedTasksOnTheMainThreadInDueOrderAndSkipsCancelledOnes) {
    qtTestApplication();
    QtBoottimeExecutor executor;
    std::vector<std::string> ran;
    executor.postAfter(60ms, [&] { ran.push_back("late"); });
    executor.postAfter(20ms, [&] { ran.push_back("early"); });
    auto cancelled = executor.postAfter(10ms, [&] { ran.push_back("cancelled"); });
    executor.postAfter(0ms, [&] { ran.push_back("now"); });
    cancelled.cancel();
    // The zero-delay task runs first and the cancelled 10ms task never appears between the others.
    ASSERT_TRUE(processEventsUntil([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "early", "late"}));
    // Pumping events for 50ms more lets the cancelled task show up if it still fired.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(ran.size(), 3u);
}

TEST(QtBoottimeExecutorTest, TasksThatFellDueWhileTheMainThreadWasBusyRunInDueOrder) {
    qtTestApplication();
    QtBoottimeExecutor executor;
    std::vector<std::string> ran;
    // Posted out of due order, 100 ms apart, so that a slow machine cannot swap their due times.
    executor.postAfter(400ms, [&] { ran.push_back("400"); });
    executor.postAfter(300ms, [&] { ran.push_back("300"); });
    executor.postAfter(100ms, [&] { ran.push_back("100"); });
    executor.postAfter(200ms, [&] { ran.push_back("200"); });
    // All four are due before the event loop looks at any of them.
    QThread::msleep(500);
    ASSERT_TRUE(processEventsUntil([&] { return ran.size() == 4; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"100", "200", "300", "400"}));
}

TEST(QtBoottimeExecutorTest, CancelledTasksHoldNeitherADescriptorNorTheirTaskUntilTheirDueTime) {
    qtTestApplication();
    QtBoottimeExecutor executor;
    // Events are pumped before the baseline is taken, so descriptors the executor opens when it
    // first runs are already counted.
    QCoreApplication::processEvents();
    const auto descriptorsBefore = openDescriptors();
    const auto captured = std::make_shared<int>(0);
    int ran = 0;
    // A watchdog that re-arms a long deadline with every token it sees.
    TaskHandle deadline;
    for (int i = 0; i < 10000; ++i) {
        deadline.cancel();
        deadline = executor.postAfter(60s, [captured, &ran] { ++ran; });
    }
    deadline.cancel();
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
    // Each copy of the task still held keeps one reference to captured, so a count far below 10000
    // shows cancelled tasks are let go long before their 60s due time.
    EXPECT_LT(captured.use_count(), 200) << "cancelled tasks are kept until they fall due";

    executor.postAfter(15ms, [&] { ran += 100; });
    ASSERT_TRUE(processEventsUntil([&] { return ran != 0; }));
    // Exactly 100 shows that none of the 10000 cancelled tasks ran.
    EXPECT_EQ(ran, 100);
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
}

TEST(QtBoottimeExecutorTest, ATaskThatPostsAnotherKeepsTheQueueRunning) {
    qtTestApplication();
    QtBoottimeExecutor executor;
    std::vector<int> ran;
    std::function<void()> step = [&] {
        ran.push_back(static_cast<int>(ran.size()));
        // Each step posts a copy of the same std::function, so the chain goes on until five
        // entries are recorded.
        if (ran.size() < 5) executor.postAfter(5ms, step);
    };
    // A cancelled task due before the chain ends must not hold the timer up.
    executor.postAfter(6ms, [&] { ran.push_back(-1); }).cancel();
    executor.postAfter(5ms, step);
    ASSERT_TRUE(processEventsUntil([&] { return ran.size() == 5; }));
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(QtBoottimeExecutorTest, TasksPostedFromAnotherThreadRunOnTheMainThread) {
    qtTestApplication();
    QtBoottimeExecutor executor;
    std::vector<QThread*> threads;
    std::thread([&] {
        // Both the immediate and the delayed task are posted from this thread, which is joined
        // before any event processing.
        executor.post([&] { threads.push_back(QThread::currentThread()); });
        executor.postAfter(15ms, [&] { threads.push_back(QThread::currentThread()); });
    }).join();
    ASSERT_TRUE(processEventsUntil([&] { return threads.size() == 2; }));
    for (auto* thread : threads) EXPECT_EQ(thread, QCoreApplication::instance()->thread());
}

TEST(QtBoottimeExecutorTest, NothingRunsAfterTheExecutorIsGone) {
    qtTestApplication();
    int ran = 0;
    {
        QtBoottimeExecutor executor;
        executor.post([&] { ++ran; });
        executor.postAfter(5ms, [&] { ++ran; });
    }
    // Sleeping past the 5ms due time before pumping events gives both tasks their chance to run
    // after destruction.
    QThread::msleep(20);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace tellwick
