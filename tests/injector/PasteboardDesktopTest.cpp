// The X11 clipboard adapter against other clients on a real display; inside
// tests/desktop/run-in-session.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../support/ChildProcess.h"
#include "injector/SystemPasteboard.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;
using testing::shellOutput;

// A paste may ask for the list of types between its reads of the text (Chromium does), so every
// request for our contents is activity of the paste; requests answered by another owner are not.
TEST(PasteboardDesktopTest, EveryRequestForOurContentsCounts) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the desktop session of tests/desktop/run-in-session";
    SystemPasteboard board;
    board.writeString("ours ✓");
    const auto before = board.requestCount();
    const std::string targets[] = {"TARGETS", "UTF8_STRING", "TIMESTAMP", "text/plain;charset=utf-8"};
    for (const auto& target : targets)
        shellOutput("xclip -selection clipboard -o -t '" + target + "' >/dev/null");
    EXPECT_EQ(shellOutput("xclip -selection clipboard -o"), "ours ✓");
    EXPECT_EQ(board.requestCount(), before + std::size(targets) + 1);

    shellOutput("printf other | xclip -selection clipboard -i >/dev/null 2>&1");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (shellOutput("xclip -selection clipboard -o 2>/dev/null") != "other") {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "xclip never took the clipboard";
        std::this_thread::sleep_for(20ms);
    }
    const auto afterOwnerChange = board.requestCount();
    shellOutput("xclip -selection clipboard -o -t TARGETS >/dev/null");
    EXPECT_EQ(board.requestCount(), afterOwnerChange);
}

}  // namespace
}  // namespace tellwick
