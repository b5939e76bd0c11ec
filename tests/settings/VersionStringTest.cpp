/*
 * Tests that VersionString shows info as "version (build)", with "0.0.0" or "0" for a part that is
 * missing or not text, and that the build's own info carries the project version.
 */
#include <gtest/gtest.h>

#include "settings/VersionString.h"

namespace tellwick {
namespace {

TEST(VersionStringTest, MissingOrNonTextPartsFallBack) {
    struct Case {
        nlohmann::json info;
        std::string shown;
    };
    // A number where text is expected falls back the same as a missing key: a version of 1.4 reads
    // as 0.0.0.
    const std::vector<Case> cases = {
        {{{"version", "1.4.0"}, {"buildNumber", "27"}}, "1.4.0 (27)"},
        {{{"buildNumber", "12"}}, "0.0.0 (12)"},
        {nlohmann::json::object(), "0.0.0 (0)"},
        {nullptr, "0.0.0 (0)"},
        {{{"version", 1.4}, {"buildNumber", "3"}}, "0.0.0 (3)"},
        {{{"version", "2.0"}, {"buildNumber", 7}}, "2.0 (0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.info.dump());
        EXPECT_EQ(VersionString::fromInfo(c.info), c.shown);
    }
}

TEST(VersionStringTest, TheBuildCarriesTheProjectVersion) {
    const auto info = VersionString::buildInfo();
    ASSERT_TRUE(info.contains("version"));
    EXPECT_EQ(info["version"], TELLWICK_TEST_PROJECT_VERSION);
    // The expected build part uses the same "0" fallback when buildNumber is absent.
    EXPECT_EQ(VersionString::fromInfo(info),
              std::string(TELLWICK_TEST_PROJECT_VERSION) + " (" + info.value("buildNumber", "0") + ")");
}

}  // namespace
}  // namespace tellwick
