#include "injector/linux/SystemPasteboard.h"
#include "x11/X11Display.h"
#include "x11/XInputVersion.h"

// GoogleTest first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "support/PrivateDisplay.h"

namespace tellwick {
namespace {

// Makes `make` open its connections to `server` rather than to this session's display.
template <typename Make>
auto onDisplay(const testing::PrivateDisplay& server, Make make) {
    const std::string saved = std::getenv("DISPLAY");
    ::setenv("DISPLAY", server.name().c_str(), 1);
    auto made = make();
    ::setenv("DISPLAY", saved.c_str(), 1);
    return made;
}

// The server going away under two connections: one used from this thread, one waited on by the
// clipboard's own thread. Xlib's default would end the whole test process from either thread.
TEST(X11DisplayLossTest, ALostServerStopsEachConnectionAndNotTheProcess) {
    testing::PrivateDisplay server;
    ASSERT_FALSE(server.name().empty());
    auto [display, clipboard] = onDisplay(server, [] {
        return std::pair{X11Display::open(), std::make_unique<SystemPasteboard>()};
    });
    ASSERT_NE(display, nullptr);
    ASSERT_TRUE(display->syncSucceeded());
    ASSERT_TRUE(clipboard->snapshot().has_value());

    server.stop();
    EXPECT_FALSE(display->syncSucceeded());
    EXPECT_TRUE(display->lost());
    // The first call may be the one that meets the broken connection; after it, the clipboard's
    // loop has stopped and answers at once.
    clipboard->snapshot();
    EXPECT_FALSE(clipboard->snapshot().has_value());
}  // and both go without waiting on the dead connection

// A server gone before the first XInput question on a connection (a permission read that opened
// its display just before the server went): no version, and the process goes on. libXi's own
// XIQueryVersion dies here with a null read.
TEST(X11DisplayLossTest, AnXInputQueryOnALostServerAnswersNoVersion) {
    testing::PrivateDisplay server;
    ASSERT_FALSE(server.name().empty());
    auto display = onDisplay(server, [] { return X11Display::open(); });
    ASSERT_NE(display, nullptr);
    int major = 2;
    int minor = 1;
    {
        // Asked on a connection of its own: libXi keeps the version it learns per connection, and
        // the one under test must meet the lost server with none.
        auto beside = onDisplay(server, [] { return X11Display::open(); });
        ASSERT_NE(beside, nullptr);
        ASSERT_TRUE(queryXInputVersion(beside->get(), major, minor)) << "the private server has XInput 2";
    }

    server.stop();
    major = 2;
    minor = 1;
    EXPECT_FALSE(queryXInputVersion(display->get(), major, minor));
    EXPECT_TRUE(display->lost());
}

}  // namespace
}  // namespace tellwick
