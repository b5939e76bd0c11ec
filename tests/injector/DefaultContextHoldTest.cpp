#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "injector/linux/DefaultContextHold.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;

// A loop on GLib's default main context in a thread of its own, as Qt's runs on the main thread,
// with a source that counts every time it is dispatched.
class DefaultLoop {
  public:
    DefaultLoop() : loop_(g_main_loop_new(nullptr, FALSE)) {
        GSource* tick = g_timeout_source_new(1);
        g_source_set_callback(
            tick,
            [](gpointer data) {
                ++*static_cast<std::atomic<int>*>(data);
                return gboolean(G_SOURCE_CONTINUE);
            },
            &ticks_, nullptr);
        tickID_ = g_source_attach(tick, nullptr);
        g_source_unref(tick);
        thread_ = std::thread([this] { g_main_loop_run(loop_); });
        waitForTicks(1);
    }
    ~DefaultLoop() {
        g_main_loop_quit(loop_);
        thread_.join();
        g_source_remove(tickID_);
        g_main_loop_unref(loop_);
    }

    int ticks() const { return ticks_; }
    bool waitForTicks(int more) const {
        const int target = ticks_ + more;
        for (int i = 0; i < 1000 && ticks_ < target; ++i) std::this_thread::sleep_for(5ms);
        return ticks_ >= target;
    }

  private:
    GMainLoop* loop_;
    std::atomic<int> ticks_{0};
    guint tickID_ = 0;
    std::thread thread_;
};

TEST(DefaultContextHoldTest, ARunningLoopDispatchesNothingWhileHeldAndGoesOnAfterwards) {
    DefaultLoop loop;
    {
        DefaultContextHold hold(10s);
        ASSERT_TRUE(hold.held());
        const int before = loop.ticks();
        std::this_thread::sleep_for(50ms);  // fifty ticks' worth
        EXPECT_EQ(loop.ticks(), before);
    }
    EXPECT_TRUE(loop.waitForTicks(3));
}

TEST(DefaultContextHoldTest, WithNoLoopRunningTheContextIsTakenAndAnotherLoopWaits) {
    DefaultContextHold hold(10s);
    ASSERT_TRUE(hold.held());
    std::atomic<bool> dispatched = false;
    g_idle_add_once([](gpointer data) { *static_cast<std::atomic<bool>*>(data) = true; }, &dispatched);
    std::thread other([] { g_main_context_iteration(nullptr, FALSE); });
    other.join();
    EXPECT_FALSE(dispatched);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_TRUE(dispatched);
}

// A thread that owns the context without running it (Qt's main thread outside its loop) can be
// neither waited out nor parked: the hold gives up after its patience and holds nothing.
TEST(DefaultContextHoldTest, AnOwnerThatRunsNoLoopIsNotWaitedForBeyondThePatience) {
    std::atomic<bool> owned = false;
    std::atomic<bool> done = false;
    std::thread owner([&] {
        ASSERT_TRUE(g_main_context_acquire(nullptr));
        owned = true;
        while (!done) std::this_thread::sleep_for(1ms);
        g_main_context_release(nullptr);
    });
    while (!owned) std::this_thread::sleep_for(1ms);
    {
        DefaultContextHold hold(50ms);
        EXPECT_FALSE(hold.held());
    }
    done = true;
    owner.join();
}

}  // namespace
}  // namespace tellwick
