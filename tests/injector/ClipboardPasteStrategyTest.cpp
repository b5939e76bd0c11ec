#include <gtest/gtest.h>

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
    int keyPresses = 0;
    std::function<void()> onKey;
    ClipboardPasteStrategy strategy{board,
                                    [this] {
                                        ++keyPresses;
                                        if (onKey) onKey();
                                    },
                                    sleeper,
                                    {.restoreTimeout = ms(2000), .quiet = ms(300), .pollInterval = ms(10)}};

    // The target's requests for our contents, at these times after the paste key (virtual time:
    // each wait of the strategy moves it on).
    void requestsAt(std::vector<ms> times) {
        sleeper->onSleep = [this, times] {
            std::int64_t arrived = 0;
            for (const auto t : times) arrived += t <= sleeper->total();
            board->requests = arrived;
        };
    }
};

const PasteboardSnapshot threeTypes{
    0, {{{"UTF8_STRING", "old"}, {"text/html", "<b>old</b>"}, {"image/png", std::string("\x89PNG\0\1", 6)}}}};

TEST(ClipboardPasteStrategyTest, PastedTextIsOnTheClipboardAtTheKeyThenTheOldOneComesBackByteForByte) {
    Paste p;
    p.board->contents = threeTypes;
    p.onKey = [&] { EXPECT_EQ(p.board->written, std::vector<std::string>{"héllo"}); };
    p.requestsAt({ms(20)});
    EXPECT_EQ(p.strategy.inject("héllo", {}), std::nullopt);
    EXPECT_EQ(p.keyPresses, 1);
    ASSERT_EQ(p.board->restored.size(), 1u);
    EXPECT_EQ(p.board->restored[0].items, threeTypes.items);
}

// Our contents stay on the clipboard until the target has asked for nothing for the quiet
// interval, or three times as long as its first request took to come if that is longer; a target
// that keeps asking, or never asks, gets the old clipboard back at the bound.
TEST(ClipboardPasteStrategyTest, RestoreWaitsForTheTargetToGoQuiet) {
    struct Case {
        const char* name;
        std::vector<ms> requests;
        ms earliest;  // the restore may not come before...
        ms latest;    // ...and should not come much after
    };
    std::vector<ms> chromium;  // TARGETS, the text, TARGETS ×9, the text again, TARGETS ×4
    for (int i = 0; i < 16; ++i) chromium.push_back(ms(35 + 10 * i / 15));
    std::vector<ms> endless;
    for (int t = 35; t < 3000; t += 100) endless.push_back(ms(t));
    const Case cases[] = {
        {"one read", {ms(35)}, ms(335), ms(350)},
        {"two reads 10 ms apart", {ms(35), ms(45)}, ms(345), ms(360)},
        {"a burst of reads then silence", chromium, ms(345), ms(360)},
        {"reads spread out on a busy machine", {ms(35), ms(250), ms(520)}, ms(820), ms(835)},
        {"a slow target: first read late, the next one a while after",
         {ms(400), ms(900)},
         ms(2000),
         ms(2000)},
        {"a first read a little late", {ms(150)}, ms(600), ms(615)},
        {"a first read late", {ms(1500)}, ms(2000), ms(2000)},
        {"no read at all", {}, ms(2000), ms(2000)},
        {"reads that never stop", endless, ms(2000), ms(2000)},
        {"a read too close to the bound", {ms(1900)}, ms(2000), ms(2000)},
    };
    for (const auto& c : cases) {
        Paste p;
        p.board->contents = threeTypes;
        p.requestsAt(c.requests);
        EXPECT_EQ(p.strategy.inject("x", {}), std::nullopt) << c.name;
        ASSERT_EQ(p.board->restored.size(), 1u) << c.name;
        const auto restoredAt = p.sleeper->total();
        EXPECT_GE(restoredAt, c.earliest) << c.name;
        EXPECT_LE(restoredAt, c.latest) << c.name;
        // Before the bound, never inside the quiet interval after a request.
        for (const auto t : c.requests) {
            if (t <= restoredAt && restoredAt < ms(2000)) {
                EXPECT_GE(restoredAt - t, ms(300)) << c.name;
            }
        }
    }
}

TEST(ClipboardPasteStrategyTest, EmptyClipboardIsEmptiedAgain) {
    Paste p;
    p.board->contents = PasteboardSnapshot{};
    p.strategy.inject("x", {});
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
    p.strategy.inject("x", {});
    EXPECT_TRUE(p.board->restored.empty());
    EXPECT_EQ(p.board->written.back(), "user copied this");
    EXPECT_TRUE(capture.hasLine(
        "injector", "clipboard changed after our paste — skipping restore to preserve the newer content"));
}

TEST(ClipboardPasteStrategyTest, UnlistableClipboardKeepsOurText) {
    Paste p;
    p.board->listable = false;
    Log::Capture capture;
    EXPECT_EQ(p.strategy.inject("x", {}), std::nullopt);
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
        board, [] {}, time);
    std::stop_source stop;
    auto result = std::async(std::launch::async, [&] { return strategy.inject("x", stop.get_token()); });
    ASSERT_TRUE(time->waitForWait(1));
    stop.request_stop();
    EXPECT_EQ(result.get(), std::nullopt);
    ASSERT_EQ(board->restored.size(), 1u);
    EXPECT_EQ(board->restored[0].items, threeTypes.items);
}

}  // namespace
}  // namespace tellwick
