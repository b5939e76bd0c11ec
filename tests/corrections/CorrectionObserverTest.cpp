/*
 * Checks CorrectionObserver, which reads the focused field's text and the frontmost bundle ID,
 * waits, reads both again, and passes them to derive to decide whether the user corrected the
 * inserted text. derive is also tested directly as a static function on many small cases.
 * FakeReader serves queued reads. ScriptedSleeper records each wait and returns at once.
 * VirtualTime lets one test stop observe while it sits inside a wait.
 */
#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <thread>

#include "corrections/CorrectionObserver.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;
using Reads = std::deque<std::optional<std::string>>;

// Each call takes the next queued value. An empty queue reads as nullopt, the same as an
// unreadable field.
class FakeReader final : public AXValueReading {
  public:
    FakeReader(Reads values, Reads bundles) : values_(std::move(values)), bundles_(std::move(bundles)) {}
    std::optional<std::string> focusedValue() override {
        ++valueReads;
        return next(values_);
    }
    std::optional<std::string> frontmostBundleID() override { return next(bundles_); }
    // This counter is atomic because in one test observe runs on a std::async thread.
    std::atomic<int> valueReads{0};

  private:
    static std::optional<std::string> next(Reads& reads) {
        if (reads.empty()) return std::nullopt;
        auto value = reads.front();
        reads.pop_front();
        return value;
    }
    Reads values_;
    Reads bundles_;
};

// Records each wait and lets a test act at a given one; every wait runs to its end.
class ScriptedSleeper final : public Sleeper {
  public:
    bool sleepFor(std::chrono::milliseconds duration, std::stop_token) override {
        waits.push_back(duration);
        // onWait receives the number of waits so far, starting at 1, so a test can act at the n-th
        // wait.
        if (onWait) onWait(waits.size());
        return true;
    }
    std::vector<std::chrono::milliseconds> waits;
    std::function<void(std::size_t)> onWait;
};

std::string repeat(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(CorrectionObserverTest, DeriveAcceptsOneModestEditBetweenAnUnchangedPrefixAndSuffix) {
    const std::string e = "e\u0301";  // one character of two code points
    // Lengths count characters, with e plus a combining accent counting as one. A deletion of 40
    // passes and 41 fails. 79 may shrink to 39 but not 38, and 100 to 50 but not 49.
    struct Case {
        const char* name;
        std::string inserted;
        std::optional<std::string> before;
        std::optional<std::string> after;
        bool targetChanged;
        std::optional<std::string> corrected;
    };
    // Nothing comes of an unreadable read, a changed target, an unchanged or merely renormalised
    // text, inserted text missing from before, or a change outside the inserted text. Only its
    // first occurrence counts. An empty suffix lets everything after the prefix count as the
    // correction.
    const Case cases[] = {
        {"typo", "wrold!", "Hello wrold!", "Hello world!", false, "world!"},
        {"unreadable before", "x", std::nullopt, "y", false, std::nullopt},
        {"unreadable after", "x", "x", std::nullopt, false, std::nullopt},
        {"target changed", "wrold", "a wrold", "a world", true, std::nullopt},
        {"unchanged", "wrold", "a wrold b", "a wrold b", false, std::nullopt},
        {"only the normalisation differs", "caf\u00E9", "caf\u00E9", "cafe\u0301", false, std::nullopt},
        {"inserted text not found", "zzz", "a wrold", "a world", false, std::nullopt},
        {"suffix changed too", "wrold", "a wrold b", "a world c", false, std::nullopt},
        {"prefix changed too", "wrold", "a wrold b", "A world b", false, std::nullopt},
        {"empty suffix takes later typing", "wrold", "x wrold", "x world and more", false, "world and more"},
        {"first of two occurrences", "ab", "ab ab", "ac ab", false, "ac"},
        {"second occurrence edited", "ab", "ab ab", "ab ac", false, std::nullopt},
        {"deleted, 40 characters", repeat("a", 40), "Hi " + repeat("a", 40), "Hi ", false, ""},
        {"deleted, 41 characters", repeat("a", 41), "Hi " + repeat("a", 41), "Hi ", false, std::nullopt},
        {"79 to 39 characters", repeat(e, 79), repeat(e, 79) + ".", repeat("x", 39) + ".", false,
         repeat("x", 39)},
        {"79 to 38 characters", repeat(e, 79), repeat(e, 79) + ".", repeat("x", 38) + ".", false,
         std::nullopt},
        {"100 to 50 characters", repeat(e, 100), repeat(e, 100), repeat("x", 50), false, repeat("x", 50)},
        {"100 to 49 characters", repeat(e, 100), repeat(e, 100), repeat("x", 49), false, std::nullopt},
        {"prefix compared up to normalisation", "wrold", "caf\u00E9 wrold", "cafe\u0301 world", false,
         "world"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto event = CorrectionObserver::derive(c.inserted, c.before, c.after, c.targetChanged);
        if (!c.corrected) {
            EXPECT_EQ(event, std::nullopt);
        } else {
            EXPECT_EQ(event, (CorrectionEvent{c.inserted, *c.corrected}));
        }
    }
}

TEST(CorrectionObserverTest, ObserveReadsOnceWaitsThenReadsAgain) {
    auto reader =
        std::make_shared<FakeReader>(Reads{"Hello wrold!", "Hello world!"}, Reads{"gedit", "gedit"});
    auto sleeper = std::make_shared<ScriptedSleeper>();
    CorrectionObserver observer(reader, sleeper);
    // With default options, observe waits five times for 600 ms and reads the field once before
    // and once after, not at each wait.
    EXPECT_EQ(observer.observe("wrold!", {}), (CorrectionEvent{"wrold!", "world!"}));
    EXPECT_EQ(sleeper->waits, std::vector<std::chrono::milliseconds>(5, 600ms));
    EXPECT_EQ(reader->valueReads, 2);
}

TEST(CorrectionObserverTest, ObserveWithoutWaitsAndWithoutText) {
    // Zero polls or a zero interval each skip waiting altogether, and both reads are still made.
    for (const auto& options : {CorrectionObserver::Options{.pollCount = 0, .pollInterval = 600ms},
                                CorrectionObserver::Options{.pollCount = 5, .pollInterval = 0ms}}) {
        auto reader = std::make_shared<FakeReader>(Reads{"a wrold", "a world"}, Reads{"gedit", "gedit"});
        auto sleeper = std::make_shared<ScriptedSleeper>();
        EXPECT_EQ(CorrectionObserver(reader, sleeper, options).observe("wrold", {}),
                  (CorrectionEvent{"wrold", "world"}));
        EXPECT_TRUE(sleeper->waits.empty());
    }
    auto reader = std::make_shared<FakeReader>(Reads{"a"}, Reads{"gedit"});
    // Empty inserted text ends observe before the field is read.
    EXPECT_EQ(
        CorrectionObserver(reader, std::make_shared<ScriptedSleeper>(), {.pollCount = 5, .pollInterval = 0ms})
            .observe("", {}),
        std::nullopt);
    EXPECT_EQ(reader->valueReads, 0);
}

TEST(CorrectionObserverTest, TheTargetChangesWhenTheFrontmostApplicationAppearsOrDiffers) {
    // The target counts as changed when the bundle ID appears, disappears or differs between the
    // two reads.
    for (const auto& bundles :
         {Reads{std::nullopt, "gedit"}, Reads{"gedit", std::nullopt}, Reads{"gedit", "kate"}}) {
        auto reader = std::make_shared<FakeReader>(Reads{"a wrold", "a world"}, bundles);
        EXPECT_EQ(CorrectionObserver(reader, std::make_shared<ScriptedSleeper>(),
                                     {.pollCount = 0, .pollInterval = 0ms})
                      .observe("wrold", {}),
                  std::nullopt);
    }
    // Two unreadable bundle IDs count as unchanged, so the event still comes.
    auto reader =
        std::make_shared<FakeReader>(Reads{"a wrold", "a world"}, Reads{std::nullopt, std::nullopt});
    EXPECT_TRUE(
        CorrectionObserver(reader, std::make_shared<ScriptedSleeper>(), {.pollCount = 0, .pollInterval = 0ms})
            .observe("wrold", {}));
}

TEST(CorrectionObserverTest, CancellationBeforeDuringOrAfterTheWaitsEndsWithoutASecondRead) {
    {  // before
        auto reader = std::make_shared<FakeReader>(Reads{"a wrold", "a world"}, Reads{"g", "g"});
        std::stop_source stop;
        // A stop requested before observe still allows the first read, then ends with no wait.
        stop.request_stop();
        auto sleeper = std::make_shared<ScriptedSleeper>();
        EXPECT_EQ(CorrectionObserver(reader, sleeper).observe("wrold", stop.get_token()), std::nullopt);
        EXPECT_TRUE(sleeper->waits.empty());
        EXPECT_EQ(reader->valueReads, 1);
    }
    {  // during a wait, on virtual time
        auto reader = std::make_shared<FakeReader>(Reads{"a wrold", "a world"}, Reads{"g", "g"});
        auto time = std::make_shared<VirtualTime>();
        std::stop_source stop;
        auto result = std::async(std::launch::async, [&] {
            return CorrectionObserver(reader, time).observe("wrold", stop.get_token());
        });
        // Waiting for one parked sleeper makes the stop land inside a wait rather than before the
        // first one.
        ASSERT_TRUE(time->waitForSleepers(1));
        stop.request_stop();
        EXPECT_EQ(result.get(), std::nullopt);
        EXPECT_EQ(reader->valueReads, 1);
    }
    {  // after the last wait, before the second read
        auto reader = std::make_shared<FakeReader>(Reads{"a wrold", "a world"}, Reads{"g", "g"});
        std::stop_source stop;
        auto sleeper = std::make_shared<ScriptedSleeper>();
        // The stop comes during the fifth and last wait, which still runs to its end, so observe
        // has to check for it again before the second read.
        sleeper->onWait = [&](std::size_t wait) {
            if (wait == 5) stop.request_stop();
        };
        EXPECT_EQ(CorrectionObserver(reader, sleeper).observe("wrold", stop.get_token()), std::nullopt);
        EXPECT_EQ(sleeper->waits.size(), 5u);
        EXPECT_EQ(reader->valueReads, 1);
    }
}

}  // namespace
}  // namespace tellwick
