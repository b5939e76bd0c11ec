#include <gtest/gtest.h>

#include <future>

#include "InjectorFakes.h"
#include "foundation/Log.h"
#include "injector/ClipboardPasteStrategy.h"

namespace tellwick {
namespace {

using testing::FakePasteboard;
using testing::InstantSleeper;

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
                                    sleeper, 2'000'000'000, 10'000'000};
};

const PasteboardSnapshot threeTypes{
    0, {{{"UTF8_STRING", "old"}, {"text/html", "<b>old</b>"}, {"image/png", std::string("\x89PNG\0\1", 6)}}}};

TEST(ClipboardPasteStrategyTest, PastedTextIsFetchedThenTheOldClipboardComesBackByteForByte) {
    Paste p;
    p.board->contents = threeTypes;
    p.onKey = [&] {
        EXPECT_EQ(p.board->written, std::vector<std::string>{"héllo"});
        ++p.board->deliveries;  // the target fetched the text
    };
    EXPECT_EQ(p.strategy.inject("héllo", {}), std::nullopt);
    EXPECT_EQ(p.keyPresses, 1);
    ASSERT_EQ(p.board->restored.size(), 1u);
    EXPECT_EQ(p.board->restored[0].items, threeTypes.items);
    EXPECT_TRUE(p.sleeper->waits.empty());  // fetched before the first wait: no waiting
}

TEST(ClipboardPasteStrategyTest, WaitsBoundedForAPasteThatNeverFetches) {
    Paste p;
    p.board->contents = threeTypes;
    EXPECT_EQ(p.strategy.inject("x", {}), std::nullopt);
    EXPECT_EQ(p.sleeper->total(), std::chrono::milliseconds(2000));
    EXPECT_EQ(p.board->restored.size(), 1u);
}

TEST(ClipboardPasteStrategyTest, RestoresOnlyAfterTheTargetFetched) {
    Paste p;
    p.board->contents = threeTypes;
    int waits = 0;
    p.sleeper->onSleep = [&] {
        EXPECT_TRUE(p.board->restored.empty());
        if (++waits == 5) ++p.board->deliveries;
    };
    p.strategy.inject("x", {});
    EXPECT_EQ(waits, 5);
    EXPECT_EQ(p.board->restored.size(), 1u);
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
