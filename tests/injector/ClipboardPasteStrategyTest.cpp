#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "InjectorFakes.h"
#include "foundation/Log.h"
#include "injector/ClipboardPasteStrategy.h"

namespace tellwick {
namespace {

using testing::FakePasteboard;
using testing::InstantSleeper;
using ms = std::chrono::milliseconds;

struct Paste {
    std::shared_ptr<FakePasteboard> board = std::make_shared<FakePasteboard>();
    std::shared_ptr<InstantSleeper> sleeper = std::make_shared<InstantSleeper>();
    std::optional<std::string> field = "Dear team,";  // what the focused field shows
    // A rich editor shows its text in child objects and has no value of its own.
    bool ownValue = true;
    // What one look at the field takes (on Chromium, one walk of the page's tree).
    ms lookTakes{0};
    // Set: a look gives up (nothing) once the time it was given is over, as the system reader does.
    bool lookKeepsToItsBound = false;
    std::vector<ms> lookBounds;
    int keyPresses = 0;
    ms keyAt{-1};
    std::function<void()> onKey;
    bool keyboardTaken = false;    // another client holds the keyboard when the key would go
    std::function<void()> target;  // moves the target on to the current virtual time
    ClipboardPasteStrategy strategy{board,
                                    [this] {
                                        if (keyboardTaken) return false;
                                        ++keyPresses;
                                        keyAt = sleeper->now();
                                        if (onKey) onKey();
                                        return true;
                                    },
                                    sleeper,
                                    sleeper->clock(),
                                    [this](ms within) -> std::optional<FieldContent> {
                                        lookBounds.push_back(within);
                                        if (lookKeepsToItsBound && lookTakes > within) {
                                            sleeper->spend(within);
                                            return std::nullopt;
                                        }
                                        sleeper->spend(lookTakes);
                                        if (target) target();
                                        if (!field) return std::nullopt;
                                        return FieldContent{*field, ownValue ? field : std::nullopt};
                                    },
                                    {.restoreTimeout = ms(2000), .pollInterval = ms(10)}};

    // The target's requests for our contents, and the moment its paste shows in the field, at
    // these times after the paste key (virtual time: each wait and each look move it on).
    void targetAt(std::vector<ms> requests, std::optional<ms> fieldChanges = std::nullopt) {
        target = [this, requests, fieldChanges] {
            if (keyAt < ms::zero()) return;
            const auto sinceKey = sleeper->now() - keyAt;
            std::int64_t arrived = 0;
            for (const auto t : requests) arrived += t <= sinceKey;
            board->requests = arrived;
            if (field && fieldChanges && *fieldChanges <= sinceKey) field = "Dear team, x";
        };
        sleeper->onSleep = [this] { target(); };
    }
    // How long after the key the user's clipboard came back.
    ms restoredAfterKey() const { return sleeper->now() - keyAt; }
};

const PasteboardSnapshot threeTypes{
    0, {{{"UTF8_STRING", "old"}, {"text/html", "<b>old</b>"}, {"image/png", std::string("\x89PNG\0\1", 6)}}}};

TEST(ClipboardPasteStrategyTest, PastedTextIsOnTheClipboardAtTheKeyThenTheOldOneComesBackByteForByte) {
    Paste p;
    p.board->contents = threeTypes;
    p.onKey = [&] { EXPECT_EQ(p.board->written, std::vector<std::string>{"héllo"}); };
    p.targetAt({ms(20)}, ms(30));
    EXPECT_EQ(p.strategy.post("héllo", {}, nullptr).refusal, std::nullopt);
    EXPECT_EQ(p.keyPresses, 1);
    ASSERT_EQ(p.board->restored.size(), 1u);
    EXPECT_EQ(p.board->restored[0].items, threeTypes.items);
}

// A password prompt that took the keyboard after the chain's own question: no paste key goes out
// (it would paste our text into the prompt), the user's clipboard comes back at once, and no
// other technique may follow.
TEST(ClipboardPasteStrategyTest, AKeyboardTakenBeforeThePasteKeyStopsItAndRestoresAtOnce) {
    Paste p;
    p.board->contents = threeTypes;
    p.keyboardTaken = true;
    const auto posted = p.strategy.post("héllo", {}, nullptr);
    EXPECT_EQ(posted.refusal, std::nullopt);
    ASSERT_TRUE(posted.stopped);
    EXPECT_EQ(posted.stopped->userMessage,
              "Another window has taken the keyboard (a password prompt, perhaps), so the text was not "
              "inserted.");
    EXPECT_EQ(p.keyPresses, 0);
    EXPECT_EQ(p.sleeper->now(), ms::zero());
    ASSERT_EQ(p.board->restored.size(), 1u);
    EXPECT_EQ(p.board->restored[0].items, threeTypes.items);
}

// Our contents stay on the clipboard until the focused field has changed after the target read
// them. A target whose field cannot be read, or that never shows the paste, gets the old
// clipboard back at the bound.
TEST(ClipboardPasteStrategyTest, RestoreWaitsUntilTheFieldShowsThePaste) {
    struct Case {
        const char* name;
        bool readable;
        std::vector<ms> requests;
        std::optional<ms> fieldChanges;
        ms lookTakes;
        ms earliest;  // the restore may not come before...
        ms latest;    // ...and should not come much after
    };
    std::vector<ms> chromium;  // TARGETS, the text, TARGETS ×9, the text again, TARGETS ×4
    for (int i = 0; i < 16; ++i) chromium.push_back(ms(35 + 10 * i / 15));
    const Case cases[] = {
        {"one read, then the text shows", true, {ms(35)}, ms(45), ms(0), ms(45), ms(60)},
        {"a burst of reads, then the text shows", true, chromium, ms(50), ms(0), ms(50), ms(60)},
        // Chromium reads for the paste event, runs the page's handler, then reads again to insert.
        {"a page whose paste handler takes 800 ms",
         true,
         {ms(35), ms(40), ms(840)},
         ms(850),
         ms(0),
         ms(850),
         ms(860)},
        {"a field that changed before the target read anything",
         true,
         {ms(300)},
         ms(20),
         ms(0),
         ms(300),
         ms(310)},
        {"reads but the field never changes", true, {ms(35)}, std::nullopt, ms(0), ms(2000), ms(2000)},
        {"the field changes but nothing ever read our text", true, {}, ms(40), ms(0), ms(2000), ms(2000)},
        {"an unreadable field", false, {ms(35), ms(40)}, ms(50), ms(0), ms(2000), ms(2000)},
        // The bound is time, whatever the looks between the waits cost: a page that refuses the
        // paste gets the user's clipboard back after 2 s, not after 100 looks.
        {"a page that refuses the paste, each look taking 300 ms",
         true,
         {ms(35), ms(40)},
         std::nullopt,
         ms(300),
         ms(2000),
         ms(2300)},
        {"a slow page whose paste shows after 1.5 s",
         true,
         {ms(35), ms(1400)},
         ms(1500),
         ms(300),
         ms(1500),
         ms(1800)},
    };
    for (const auto& c : cases) {
        Paste p;
        p.board->contents = threeTypes;
        p.lookTakes = c.lookTakes;
        if (!c.readable) p.field.reset();
        p.targetAt(c.requests, c.fieldChanges);
        EXPECT_EQ(p.strategy.post("x", {}, nullptr).refusal, std::nullopt) << c.name;
        ASSERT_EQ(p.board->restored.size(), 1u) << c.name;
        EXPECT_GE(p.restoredAfterKey(), c.earliest) << c.name;
        EXPECT_LE(p.restoredAfterKey(), c.latest) << c.name;
    }
}

// On a loaded desktop each look at the field may take up to a second: every look is given only
// what is left of the bound, so the user's clipboard comes back within the bound and one poll.
TEST(ClipboardPasteStrategyTest, SlowLooksEndWithinTheBoundPlusOnePoll) {
    for (const ms takes : {ms(700), ms(1000), ms(1900), ms(5000)}) {
        for (const bool pasteShowsLate : {false, true}) {
            Paste p;
            p.board->contents = threeTypes;
            p.onKey = [&p, takes] { p.lookTakes = takes; };  // the target is loaded from the key on
            p.lookKeepsToItsBound = true;
            p.targetAt({ms(35), ms(40)}, pasteShowsLate ? std::optional(ms(1990)) : std::nullopt);
            EXPECT_EQ(p.strategy.post("x", {}, nullptr).refusal, std::nullopt);
            ASSERT_EQ(p.board->restored.size(), 1u) << takes.count();
            EXPECT_LE(p.restoredAfterKey(), ms(2000 + 10)) << takes.count() << " " << pasteShowsLate;
            EXPECT_GE(p.lookBounds.size(), 2u) << "the field was looked at during the wait";
        }
    }
}

// The look that showed the paste over tells the caller the field's value; a field whose text lies
// in child objects has none to tell.
TEST(ClipboardPasteStrategyTest, EachLookAfterTheTargetReadIsSeen) {
    for (const bool ownValue : {true, false}) {
        Paste p;
        p.ownValue = ownValue;
        p.targetAt({ms(35)}, ms(45));
        std::vector<std::string> seen;
        EXPECT_EQ(p.strategy.post("x", {}, [&](const std::string& value) { seen.push_back(value); }).refusal,
                  std::nullopt);
        EXPECT_EQ(p.board->restored.size(), 1u);
        EXPECT_LE(p.restoredAfterKey(), ms(60)) << "the change in what it shows ends the wait";
        if (!ownValue) {
            EXPECT_TRUE(seen.empty());
            continue;
        }
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), "Dear team, x");
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "Dear team, x"), 1);
    }
}

TEST(ClipboardPasteStrategyTest, EmptyClipboardIsEmptiedAgain) {
    Paste p;
    p.board->contents = PasteboardSnapshot{};
    p.strategy.post("x", {}, nullptr);
    ASSERT_EQ(p.board->restored.size(), 1u);
    EXPECT_TRUE(p.board->restored[0].items.empty());
    EXPECT_TRUE(p.board->contents->items.empty());
}

TEST(ClipboardPasteStrategyTest, NewerClipboardContentIsKept) {
    Paste p;
    p.board->contents = threeTypes;
    p.sleeper->onSleep = [&] {
        if (p.sleeper->waits.size() == 10) p.board->writeString("user copied this");
    };
    Log::Capture capture;
    p.strategy.post("x", {}, nullptr);
    EXPECT_TRUE(p.board->restored.empty());
    EXPECT_EQ(p.board->written.back(), "user copied this");
    EXPECT_TRUE(capture.hasLine(
        "injector", "clipboard changed after our paste — skipping restore to preserve the newer content"));
}

TEST(ClipboardPasteStrategyTest, UnlistableClipboardKeepsOurText) {
    Paste p;
    p.board->listable = false;
    Log::Capture capture;
    EXPECT_EQ(p.strategy.post("x", {}, nullptr).refusal, std::nullopt);
    EXPECT_EQ(p.keyPresses, 1);
    EXPECT_TRUE(p.board->restored.empty());
    EXPECT_TRUE(capture.hasLine(
        "injector", "pasteboard snapshot failed — cannot restore; our text may remain on the clipboard"));
}

TEST(ClipboardPasteStrategyTest, StopDuringTheWaitRestoresAtOnce) {
    auto board = std::make_shared<FakePasteboard>();
    board->contents = threeTypes;
    auto time = std::make_shared<testing::SteppedTime>();
    ClipboardPasteStrategy strategy(
        board, [] { return true; }, time, time->clock(),
        [](std::chrono::milliseconds) {
            return FieldContent{"", ""};
        });
    std::stop_source stop;
    auto result =
        std::async(std::launch::async, [&] { return strategy.post("x", stop.get_token(), nullptr).refusal; });
    ASSERT_TRUE(time->waitForWait(1));
    stop.request_stop();
    EXPECT_EQ(result.get(), std::nullopt);
    ASSERT_EQ(board->restored.size(), 1u);
    EXPECT_EQ(board->restored[0].items, threeTypes.items);
}

}  // namespace
}  // namespace tellwick
