#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "foundation/StartupEnvironment.h"

namespace tellwick {
namespace {

std::optional<std::string> read(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// What the process sees while its library starts, and what the programs it starts afterwards
// inherit, for each way the user may have left the variable.
TEST(StartupEnvironmentTest, SetsOnlyWhatTheUserLeftEmptyAndTakesBackExactlyThat) {
    const struct {
        const char* name;
        std::optional<std::string> users;
        std::string whileStarting;
    } cases[] = {
        {"unset by the user", std::nullopt, "1"},
        {"set by the user", "0", "0"},
        {"empty", "", "1"},
    };
    constexpr const char* variable = "TELLWICK_TEST_STARTUP_VARIABLE";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.users)
            setenv(variable, c.users->c_str(), 1);
        else
            unsetenv(variable);
        StartupEnvironment startup;
        startup.set(variable, "1");
        EXPECT_EQ(read(variable), c.whileStarting);
        startup.takeBack();
        EXPECT_EQ(read(variable), c.users);
        startup.takeBack();  // twice changes nothing
        EXPECT_EQ(read(variable), c.users);
    }
    unsetenv(variable);
}

}  // namespace
}  // namespace tellwick
