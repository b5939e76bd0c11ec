/*
 * Tests ModifierKeyDetector's turning of flags words into press and release transitions, then
 * HotkeyManager's lifecycle against a fake tap platform and a fake wake notifier. The fixture
 * builds a manager whose handler feeds a recorder and whose clock moves forward on every read,
 * starts it, waits for the install log line, then plays flags words into the fake platform's
 * latest loop. drain() queues a closure on the tap thread and waits for it to run, so checks made
 * afterwards see everything played before. The cases cover denied permission, refused taps,
 * rebinding before and after install, a wake during install, re-arming, and losing the display.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FakeKeyboardTapPlatform.h"
#include "HotkeyEventRecorder.h"
#include "foundation/Log.h"
#include "hotkey/HotkeyManager.h"
#include "hotkey/ModifierKeyDetector.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;
using testing::FakeKeyboardTapPlatform;
using testing::FakeWakeNotifier;
using Transition = ModifierKeyDetector::Transition;

// Each bound key is one bit of the flags word; these words go straight to the detector and to the
// fake loop.
constexpr std::uint64_t rightCommandBit = 0x10;
constexpr std::uint64_t leftCommandBit = 0x08;
constexpr std::uint64_t rightOptionBit = 0x40;
constexpr std::uint64_t shiftBit = 0x20000;
constexpr std::uint64_t commandBit = 0x100000;  // side-independent; never consulted

// A press comes only when the bound bit goes from clear to set, and a release only when it goes
// from set to clear; repeated words and any other bits give none.
TEST(ModifierKeyDetectorTest, OnlyTheBoundBitMakesPressesAndReleases) {
    struct Step {
        std::uint64_t flags;
        Transition expected;
    };
    ModifierKeyDetector detector(rightCommandBit);
    const std::vector<Step> steps = {
        {commandBit | leftCommandBit, Transition::none},  // left Command is another key
        {0, Transition::none},
        {commandBit | rightCommandBit, Transition::pressed},
        {commandBit | rightCommandBit, Transition::none},  // a second "down" word
        {commandBit | rightCommandBit | shiftBit, Transition::none},
        {commandBit | rightCommandBit, Transition::none},
        {0, Transition::released},
        {0, Transition::none},
    };
    // The steps must run in order on one detector, because each transition depends on the bit seen
    // in the word before it.
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(detector.transition(steps[i].flags), steps[i].expected) << "step " << i;

    // A detector bound to a different single bit still reports the press when shift and command
    // bits arrive in the same word.
    ModifierKeyDetector fn(0x800000);
    EXPECT_EQ(fn.transition(0x800000 | shiftBit | commandBit), Transition::pressed);
}

using Recorder = testing::HotkeyEventRecorder;

class HotkeyManagerTest : public ::testing::Test {
  protected:
    // The clock adds 0.25 on every read, so the first reading is 100.25 and the next is 100.5;
    // every reading is later than the one before it.
    void makeManager(ModifierHotkey key = ModifierHotkey::rightCommand) {
        manager = std::make_unique<HotkeyManager>(
            key, [this](const HotkeyEvent& e) { recorder(e); }, platform, wake,
            [this] { return clockValue += 0.25; });
    }
    // Waits until the tap thread has served everything performed on it so far.
    void drain() {
        // The closure is queued behind all work already performed on the last loop, so done only
        // turns true after that work has run; the 10-second limit fails the assertion instead of
        // hanging.
        auto loop = platform->lastLoop();
        ASSERT_TRUE(loop);
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        loop->perform([&] {
            std::lock_guard lock(m);
            done = true;
            cv.notify_all();
        });
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return done; }));
    }
    // Polls 1000 times at 10 ms, which is about ten seconds in all.
    bool waitUntil(const std::function<bool()>& condition) {
        for (int i = 0; i < 1000; ++i) {
            if (condition()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // The install line alone does not show the loop is idle, so the drain makes sure flags played
    // next reach an installed tap.
    void waitForInstall() {
        ASSERT_TRUE(
            waitUntil([&] { return capture.contains("Event tap installed (flagsChanged, listen-only)"); }));
        drain();
    }

    Log::Capture capture;
    // Shared with the manager, so the test can refuse or hold installs and reach each loop the
    // manager starts.
    std::shared_ptr<FakeKeyboardTapPlatform> platform = std::make_shared<FakeKeyboardTapPlatform>();
    std::shared_ptr<FakeWakeNotifier> wake = std::make_shared<FakeWakeNotifier>();
    Recorder recorder;
    double clockValue = 100.0;
    std::unique_ptr<HotkeyManager> manager;
};

// Of the seven words, only the clear-to-set in the third and the set-to-clear in the last count,
// which gives two events; they are reported on the tap thread, and only one thread is started.
TEST_F(HotkeyManagerTest, ReportsTheBoundKeyOnTheTapThreadWithIncreasingTimestamps) {
    makeManager();
    manager->start();
    waitForInstall();
    auto loop = platform->lastLoop();
    loop->playFlags(commandBit | leftCommandBit);  // left Command: not ours
    loop->playFlags(0);
    loop->playFlags(commandBit | rightCommandBit);
    loop->playFlags(commandBit | rightCommandBit);  // two "down" words, one press
    loop->playFlags(commandBit | rightCommandBit | shiftBit);
    loop->playFlags(commandBit | rightCommandBit);
    loop->playFlags(0);
    // waitFor(2) returns once both events are in; the drain then lets every remaining word be
    // served, so a stray third event would show in the size check.
    ASSERT_TRUE(recorder.waitFor(2));
    drain();

    const auto events = recorder.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, HotkeyEvent::Kind::hotkeyDown);
    EXPECT_EQ(events[1].kind, HotkeyEvent::Kind::hotkeyUp);
    EXPECT_GT(events[1].timestamp, events[0].timestamp);
    EXPECT_NE(recorder.threadOf(0), std::this_thread::get_id());
    EXPECT_EQ(platform->threadsStarted(), 1);
}

// With permission denied, start reports permissionLost on the calling thread before returning and
// requests access once. It starts no thread and registers no wake observer, so a later wake starts
// nothing either.
TEST_F(HotkeyManagerTest, WithoutPermissionReportsPermissionLostOnceAndStartsNothing) {
    platform->granted = false;
    makeManager();
    manager->start();
    const auto events = recorder.events();  // synchronous: already there
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, HotkeyEvent::Kind::permissionLost);
    EXPECT_EQ(recorder.threadOf(0), std::this_thread::get_id());
    EXPECT_TRUE(capture.hasLine("hotkey", "Input Monitoring not granted; requesting access"));
    EXPECT_EQ(platform->requestCount, 1);
    EXPECT_EQ(platform->threadsStarted(), 0);
    EXPECT_EQ(wake->liveObservers(), 0u);
    wake->wake();
    EXPECT_EQ(platform->threadsStarted(), 0);
}

// A refused tap reports registrationFailed from the tap thread and logs the XISelectEvents
// failure. Once taps are allowed again, a wake starts a second thread whose install succeeds and
// whose key presses are reported.
TEST_F(HotkeyManagerTest, RefusedTapReportsRegistrationFailedAndTheNextWakeTriesAgain) {
    platform->refuseTaps(true);
    makeManager();
    manager->start();
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(recorder.events()[0].kind, HotkeyEvent::Kind::registrationFailed);
    EXPECT_NE(recorder.threadOf(0), std::this_thread::get_id());
    EXPECT_TRUE(capture.hasLine("hotkey", "XISelectEvents failed (Input Monitoring?)"));

    platform->refuseTaps(false);
    // Waits until no install is pending, so the wake comes after the refused attempt has finished.
    ASSERT_TRUE(waitUntil([&] { return platform->installsWaiting() == 0; }));
    wake->wake();
    waitForInstall();
    EXPECT_EQ(platform->threadsStarted(), 2);
    platform->lastLoop()->playFlags(rightCommandBit);
    ASSERT_TRUE(recorder.waitFor(2));
    EXPECT_EQ(recorder.events()[1].kind, HotkeyEvent::Kind::hotkeyDown);
}

// A rebind made while no tap is running logs nothing. The new key is used by the next install: the
// old key's bit gives no event and rightOption's does.
TEST_F(HotkeyManagerTest, RebindWhileNoTapRunsIsKeptForTheNextInstall) {
    platform->refuseTaps(true);
    makeManager();
    manager->start();
    ASSERT_TRUE(recorder.waitFor(1));  // registrationFailed
    capture.clear();
    manager->rebind(ModifierHotkey::rightOption);
    EXPECT_FALSE(capture.contains("Hotkey rebound"));

    platform->refuseTaps(false);
    wake->wake();
    waitForInstall();
    auto loop = platform->lastLoop();
    loop->playFlags(rightCommandBit);  // the old key
    loop->playFlags(0);
    loop->playFlags(rightOptionBit);
    ASSERT_TRUE(recorder.waitFor(2));
    drain();
    const auto events = recorder.events();
    // The two events are the earlier registrationFailed and rightOption's hotkeyDown.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, HotkeyEvent::Kind::hotkeyDown);
}

// Rebinding on a running tap drops the held key. The release of the old rightCommand gives no
// hotkeyUp, and rightCommand's bit gives nothing afterwards, while rightOption gives a down and
// then an up.
TEST_F(HotkeyManagerTest, RebindAfterInstallWatchesTheNewKeyOnlyAndForgetsAHeldOne) {
    makeManager();
    manager->start();
    waitForInstall();
    auto loop = platform->lastLoop();
    loop->playFlags(rightCommandBit);  // held across the rebind
    ASSERT_TRUE(recorder.waitFor(1));
    manager->rebind(ModifierHotkey::rightOption);
    // The rebind has to reach the tap thread before the next words are played; the log line is
    // checked only after the drain.
    drain();
    EXPECT_TRUE(capture.hasLine("hotkey", "Hotkey rebound to rightOption"));

    loop->playFlags(0);  // the old key's release: nothing
    loop->playFlags(rightCommandBit);
    loop->playFlags(rightCommandBit | rightOptionBit);
    loop->playFlags(rightCommandBit);
    ASSERT_TRUE(recorder.waitFor(3));
    drain();
    const auto events = recorder.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].kind, HotkeyEvent::Kind::hotkeyDown);
    EXPECT_EQ(events[2].kind, HotkeyEvent::Kind::hotkeyUp);
}

// holdInstalls keeps the first install pending while the wake arrives. The wake must not start a
// second tap: one thread is started, and one press yields exactly one event.
TEST_F(HotkeyManagerTest, WakeDuringTheFirstInstallStartsNoSecondTap) {
    platform->holdInstalls(true);
    makeManager();
    manager->start();
    ASSERT_TRUE(waitUntil([&] { return platform->installsWaiting() == 1; }));
    wake->wake();
    platform->holdInstalls(false);
    waitForInstall();
    EXPECT_EQ(platform->threadsStarted(), 1);

    platform->lastLoop()->playFlags(rightCommandBit);
    ASSERT_TRUE(recorder.waitFor(1));
    drain();
    EXPECT_EQ(recorder.events().size(), 1u);
}

// A wake on an installed tap re-enables that tap on its own thread (enableCount becomes 1) and
// starts no new thread.
TEST_F(HotkeyManagerTest, WakeReArmsTheInstalledTapOnItsThread) {
    makeManager();
    manager->start();
    waitForInstall();
    wake->wake();
    drain();
    EXPECT_EQ(platform->lastLoop()->tap()->enableCount.load(), 1);
    EXPECT_TRUE(capture.hasLine("hotkey", "Re-armed event tap after wake"));
    EXPECT_EQ(platform->threadsStarted(), 1);
}

// The display connection breaks under a running tap: the failure is logged and reported as the
// registration failure the session surfaces, and the next wake installs a new tap.
TEST_F(HotkeyManagerTest, LosingTheDisplayReportsRegistrationFailedAndTheNextWakeReinstalls) {
    makeManager();
    manager->start();
    waitForInstall();
    // lose breaks the fake connection under the running tap; the failure is reported from the tap
    // thread.
    platform->lastLoop()->lose();
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(recorder.events()[0].kind, HotkeyEvent::Kind::registrationFailed);
    EXPECT_NE(recorder.threadOf(0), std::this_thread::get_id());
    EXPECT_TRUE(capture.hasLine("hotkey",
                                "Event tap lost its connection to the X server; the hotkey no longer works"));

    // Clearing the capture leaves only what the wake logs for the Re-armed check below.
    capture.clear();
    wake->wake();
    waitForInstall();
    EXPECT_EQ(platform->threadsStarted(), 2);
    EXPECT_FALSE(capture.contains("Re-armed"));  // a new tap, not the dead one re-armed
    platform->lastLoop()->playFlags(rightCommandBit);
    ASSERT_TRUE(recorder.waitFor(2));
    EXPECT_EQ(recorder.events()[1].kind, HotkeyEvent::Kind::hotkeyDown);
}

}  // namespace
}  // namespace tellwick
