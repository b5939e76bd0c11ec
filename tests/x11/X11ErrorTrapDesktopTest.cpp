#include "x11/X11ErrorTrap.h"

// GoogleTest first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
// clang-format on

#include <memory>
#include <thread>

namespace tellwick {
namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

DisplayPtr openDisplay() {
    X11ErrorTrap::installHandlers();
    return DisplayPtr(XOpenDisplay(nullptr));
}

// A request the server refuses: no window has this id.
void failingRequest(Display* display) {
    XMapWindow(display, 0x1);
}

TEST(X11ErrorTrapTest, ATrapCatchesTheFailureOfItsOwnThreadOnly) {
    auto display = openDisplay();
    ASSERT_NE(display, nullptr) << "needs an X server";

    {
        X11ErrorTrap trap;
        failingRequest(display.get());
        EXPECT_FALSE(trap.syncSucceeded(display.get()));
        XNoOp(display.get());
        EXPECT_TRUE(trap.syncSucceeded(display.get())) << "a reported failure is not reported again";
    }

    // Another thread's failure, on its own connection and with no trap open, neither reaches this
    // thread's trap nor ends the process.
    X11ErrorTrap trap;
    std::thread other([] {
        auto own = openDisplay();
        ASSERT_NE(own, nullptr);
        failingRequest(own.get());
        XSync(own.get(), False);
    });
    other.join();
    XNoOp(display.get());
    EXPECT_TRUE(trap.syncSucceeded(display.get()));
}

TEST(X11ErrorTrapTest, NestedTrapsEachSeeTheirOwnFailures) {
    auto display = openDisplay();
    ASSERT_NE(display, nullptr);
    X11ErrorTrap outer;
    {
        X11ErrorTrap inner;
        failingRequest(display.get());
        EXPECT_FALSE(inner.syncSucceeded(display.get()));
        EXPECT_EQ(inner.errorCode(), 0) << "the code is cleared once reported";
    }
    EXPECT_TRUE(outer.syncSucceeded(display.get())) << "the inner trap took the failure";
    failingRequest(display.get());
    XSync(display.get(), False);
    EXPECT_EQ(outer.errorCode(), BadWindow);
    EXPECT_FALSE(outer.syncSucceeded(display.get()));
}

}  // namespace
}  // namespace tellwick
