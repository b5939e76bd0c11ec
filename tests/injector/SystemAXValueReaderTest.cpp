#include <gtest/gtest.h>

#include <cstdlib>

#include "injector/linux/SystemAXValueReader.h"

namespace tellwick {
namespace {

// Without an accessibility bus (no session bus, no display to name one) libatspi cannot be used,
// and entering it then aborts the process: every read is absent instead.
TEST(SystemAXValueReaderTest, WithoutAnAccessibilityBusEveryReadIsAbsent) {
    unsetenv("DISPLAY");
    unsetenv("AT_SPI_BUS_ADDRESS");
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tellwick-test-bus", 1);
    SystemAXValueReader reader;
    EXPECT_EQ(reader.focusedValue(), std::nullopt);
    EXPECT_EQ(reader.focusedField(), std::nullopt);
    EXPECT_EQ(reader.focusedContent(std::chrono::milliseconds(1000)), std::nullopt);
    EXPECT_EQ(reader.frontmostBundleID(), std::nullopt);
    const auto refusal = reader.insert("x");
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->code, TWXError::Code::accessibilitySetValueRefused);
}

}  // namespace
}  // namespace tellwick
