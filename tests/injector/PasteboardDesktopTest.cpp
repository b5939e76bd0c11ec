// The X11 clipboard adapter against other clients on a real display; inside
// tests/desktop/run-in-session.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <string>
#include <thread>

#include "../support/ChildProcess.h"
#include "../support/Polling.h"
#include "injector/linux/SystemPasteboard.h"
#include "x11/X11Display.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <poll.h>

namespace tellwick {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using testing::shellOutput;
using testing::waitUntil;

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

bool selectionHasOwner(const char* selection) {
    auto display = X11Display::open();
    return display &&
           XGetSelectionOwner(display->get(), XInternAtom(display->get(), selection, False)) != None;
}

// The user copies in another application, a paste dictation puts its own text on the clipboard
// and then the user's copy back, which Tellwick now serves; then Tellwick ends. Xfce's settings
// daemon runs the desktop's clipboard manager: it takes the copy over, every type byte for byte,
// and another application can still paste it.
TEST(PasteboardDesktopTest, TheUsersCopyOutlivesUsThroughTheClipboardManager) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the desktop session of tests/desktop/run-in-session";
    testing::ChildProcess manager(
        {"sh", "-c",
         "exec xfsettingsd --disable-wm-check 2>>\"${TELLWICK_SESSION_ROOT:-/tmp}/xfsettingsd.log\""});
    ASSERT_TRUE(waitUntil([] { return selectionHasOwner("CLIPBOARD_MANAGER"); }, 30s))
        << "xfsettingsd never took CLIPBOARD_MANAGER";

    const std::string binary = "\x89PNG\r\n\x1a\n\0\xff\x01 end"s;
    const struct {
        const char* name;
        std::map<std::string, std::string> copied;
    } cases[] = {
        {"plain text", {{"UTF8_STRING", "the user's copy ✓ 你好 😀"}}},
        {"three types, one of them binary",
         {{"UTF8_STRING", "rich copy"}, {"text/html", "<b>rich</b> copy"}, {"image/png", binary}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Another application's copy: a client of its own, which stays while Tellwick ends.
        SystemPasteboard otherApplication;
        otherApplication.restore(PasteboardSnapshot{.items = {c.copied}});
        {
            SystemPasteboard ours;
            const auto saved = ours.snapshot();
            ASSERT_TRUE(saved.has_value());
            ASSERT_EQ(saved->items.size(), 1u);
            EXPECT_EQ(saved->items[0], c.copied);
            ours.writeString("dictated text");
            ASSERT_EQ(shellOutput("xclip -selection clipboard -o"), "dictated text");
            ours.restore(*saved);
        }
        for (const auto& [type, bytes] : c.copied)
            EXPECT_EQ(shellOutput("xclip -selection clipboard -o -t '" + type + "' 2>&1"), bytes) << type;
    }
}

// A window of the test's own that holds CLIPBOARD_MANAGER and never answers.
class SilentManager {
  public:
    SilentManager() : display_(X11Display::open()) {
        if (!display_) return;
        Display* d = display_->get();
        window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(d, XInternAtom(d, "CLIPBOARD_MANAGER", False), window_, CurrentTime);
        display_->syncSucceeded();
    }

    bool owns() const {
        if (!display_) return false;
        Display* d = display_->get();
        return XGetSelectionOwner(d, XInternAtom(d, "CLIPBOARD_MANAGER", False)) == window_;
    }

    // Waits (in real time, as another client's requests take) for a request to save targets.
    bool askedToSave(std::chrono::milliseconds timeout) {
        Display* d = display_->get();
        const Atom saveTargets = XInternAtom(d, "SAVE_TARGETS", False);
        return waitUntil(
            [&] {
                while (XPending(d) > 0) {
                    XEvent event;
                    XNextEvent(d, &event);
                    if (event.type == SelectionRequest && event.xselectionrequest.target == saveTargets)
                        return true;
                }
                pollfd fd{ConnectionNumber(d), POLLIN, 0};
                poll(&fd, 1, 20);
                return false;
            },
            timeout, 0ms);
    }

  private:
    std::unique_ptr<X11Display> display_;
    Window window_ = 0;
};

// A clipboard manager that takes the request and never answers holds the end of Tellwick only
// until the bound has passed on the injected clock.
TEST(PasteboardDesktopTest, AManagerThatNeverAnswersHoldsTheEndOnlyUntilTheBound) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the desktop session of tests/desktop/run-in-session";
    SilentManager manager;
    ASSERT_TRUE(manager.owns());
    std::atomic<double> now{1000.0};
    auto board = std::make_unique<SystemPasteboard>(
        SystemPasteboard::Options{.handOverTimeout = 3s, .clock = [&now] { return now.load(); }});
    board->writeString("served until the end");

    auto ending = std::async(std::launch::async, [&board] { board.reset(); });
    ASSERT_TRUE(manager.askedToSave(10s));
    now = now + 2.9;
    EXPECT_EQ(ending.wait_for(200ms), std::future_status::timeout) << "ended before the bound";
    now = now + 0.2;
    ASSERT_EQ(ending.wait_for(10s), std::future_status::ready) << "still waiting past the bound";
}

}  // namespace
}  // namespace tellwick
