/*
 * Tests the foundation concurrency pieces: a manual main executor driven by virtual time, a
 * one-way Channel with termination and cancellation, an Observable with subscriptions, sleepers
 * that wake at a deadline or on a stop request, and the UUID maker. Real threads are used where
 * ordering between producer and consumer matters. Virtual time is used where a deadline must be
 * hit exactly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Channel.h"
#include "foundation/Clock.h"
#include "foundation/ManualMainExecutor.h"
#include "foundation/Observable.h"
#include "foundation/Sleeper.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;

TEST(ManualMainExecutorTest, RunsTasksInDueOrderThenPostingOrderAndSkipsCancelled) {
    ManualMainExecutor main;
    std::vector<std::string> ran;
    main.postAfter(30ms, [&] { ran.push_back("c@30"); });
    main.postAfter(10ms, [&] { ran.push_back("a@10"); });
    auto cancelled = main.postAfter(10ms, [&] { ran.push_back("cancelled"); });
    main.postAfter(10ms, [&] {
        ran.push_back("b@10");
        main.postAfter(5ms, [&] { ran.push_back("nested@15"); });
    });
    main.post([&] { ran.push_back("now"); });
    // Cancelled before anything runs, so the task never executes and is not counted by runPending
    // or advance.
    cancelled.cancel();

    // At time zero only the plain post is due.
    EXPECT_EQ(main.runPending(), 1u);
    // The 20ms window runs a@10 and b@10 in posting order, then the task b posted for 15ms, since
    // it falls inside the window; c@30 stays pending.
    EXPECT_EQ(main.advance(20ms), 3u);
    EXPECT_EQ(main.now(), 20ms);
    EXPECT_EQ(main.pendingCount(), 1u);
    main.advance(10ms);
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "a@10", "b@10", "nested@15", "c@30"}));
}

TEST(ChannelTest, DeliversInOrderThenEndsAfterFinish) {
    auto [tx, rx] = Channel<int>::make();
    std::atomic<int> terminated{0};
    tx.onTermination([&] { ++terminated; });
    // The producer thread holds its own copy of tx, and its finish ends the stream that rx reads.
    std::jthread producer([tx = tx] {
        for (int i = 0; i < 100; ++i) tx.send(i);
        tx.finish();
    });
    std::vector<int> got;
    while (auto value = rx.next()) got.push_back(*value);
    // The termination callback runs on the producer after it wakes the consumer.
    producer.join();
    ASSERT_EQ(got.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(got[i], i);
    EXPECT_EQ(terminated.load(), 1);
    EXPECT_FALSE(tx.send(7)) << "a finished channel takes nothing more";
    EXPECT_FALSE(rx.next().has_value());
}

TEST(ChannelTest, ConsumerGoingAwayCancelsTheProducerOnce) {
    auto pair = Channel<std::string>::make();
    auto tx = pair.first;
    std::atomic<int> terminated{0};
    tx.onTermination([&] { ++terminated; });
    {
        // Moving the receiver into this scope makes its destruction at the closing brace the
        // consumer going away.
        auto rx = std::move(pair.second);
        tx.send("one");
        EXPECT_EQ(rx.next(), "one");
    }
    // That destruction marks the sender cancelled, so the later finish does not run the callback a
    // second time.
    EXPECT_TRUE(tx.isCancelled());
    EXPECT_FALSE(tx.send("two"));
    tx.finish();
    EXPECT_EQ(terminated.load(), 1);
    int late = 0;
    tx.onTermination([&] { ++late; });
    EXPECT_EQ(late, 1) << "registering after the end calls back at once";
}

TEST(ChannelTest, AStopTokenEndsAWaitingConsumer) {
    auto [tx, rx] = Channel<int>::make();
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(20ms);
        stop.request_stop();
    });
    // next with a stop token returns empty once the stop is requested, here after about 20ms with
    // nothing ever sent.
    EXPECT_FALSE(rx.next(stop.get_token()).has_value());
    EXPECT_FALSE(tx.isCancelled()) << "a stopped wait is not a cancelled channel";
}

TEST(ObservableTest, NotifiesEveryAssignmentUntilTheSubscriptionEnds) {
    Observable<int> value(1);
    std::vector<int> seen;
    auto subscription = value.subscribe([&](int v) { seen.push_back(v); });
    value.set(2);
    // Setting an equal value still notifies; nothing filters repeats.
    value.set(2);
    // Ending the subscription stops callbacks, so 3 is stored but not seen.
    subscription.reset();
    value.set(3);
    EXPECT_EQ(seen, (std::vector<int>{2, 2}));
    EXPECT_EQ(value.get(), 3);
}

TEST(ObservableTest, AnObserverMayUnsubscribeAnotherDuringNotification) {
    Observable<int> value;
    Subscription second;
    int secondCalls = 0;
    // first ends second during the very first notification, and second is never called even for
    // that set, so the removal takes effect mid-notification.
    auto first = value.subscribe([&](int) { second.reset(); });
    second = value.subscribe([&](int) { ++secondCalls; });
    value.set(1);
    value.set(2);
    EXPECT_EQ(secondCalls, 0);
}

TEST(SleeperTest, VirtualTimeWakesAtTheDeadlineOrOnStop) {
    VirtualTime time;
    std::atomic<int> result{-1};
    std::jthread sleeper([&](std::stop_token) { result = time.sleepFor(100ms, {}) ? 1 : 0; });
    // Waits until the thread is inside sleepFor, so time cannot be advanced before the sleep
    // starts.
    ASSERT_TRUE(time.waitForSleepers(1));
    // 99ms is one short of the deadline; the next 1ms reaches exactly 100ms and wakes it, and
    // sleepFor returns true.
    time.advance(99ms);
    EXPECT_EQ(time.sleepers(), 1u) << "woke before its deadline";
    time.advance(1ms);
    EXPECT_EQ(time.sleepers(), 0u) << "slept past its deadline";
    sleeper.join();
    EXPECT_EQ(result.load(), 1);

    std::stop_source stop;
    // A stop request wakes a sleep far from its deadline, and sleepFor returns false.
    std::jthread cancelled([&] { result = time.sleepFor(1000ms, stop.get_token()) ? 1 : 0; });
    ASSERT_TRUE(time.waitForSleepers(1));
    stop.request_stop();
    cancelled.join();
    EXPECT_EQ(result.load(), 0);
}

TEST(SleeperTest, SystemSleeperReturnsEarlyOnStop) {
    SystemSleeper sleeper;
    std::stop_source stop;
    // With the token already stopped, sleepFor returns false at once instead of sleeping for an
    // hour.
    stop.request_stop();
    EXPECT_FALSE(sleeper.sleepFor(std::chrono::hours(1), stop.get_token()));
    EXPECT_TRUE(sleeper.sleepFor(1ms, {}));
}

TEST(ClockTest, UuidsAreUpperCaseAndDistinct) {
    const auto make = uuidMaker();
    const auto a = make();
    const auto b = make();
    EXPECT_NE(a, b);
    ASSERT_EQ(a.size(), 36u);
    // 36 characters made only of digits, upper-case A to F and hyphens.
    for (char c : a) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '-') << a;
}

}  // namespace
}  // namespace tellwick
