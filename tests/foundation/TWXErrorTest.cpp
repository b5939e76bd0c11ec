#include <gtest/gtest.h>

#include <set>

#include "foundation/TWXError.h"

namespace tellwick {
namespace {

using Code = TWXError::Code;

TEST(TWXErrorTest, EveryCodeRoundTripsThroughItsNameInDeclarationOrder) {
    const std::vector<std::string> expected = {"microphonePermissionDenied",
                                               "inputMonitoringDenied",
                                               "accessibilityDenied",
                                               "networkUnreachable",
                                               "asrTimeout",
                                               "asrConcurrencyLimit",
                                               "cleanupTimeout",
                                               "cleanupFailed",
                                               "injectionFailed",
                                               "unexpected",
                                               "quotaExceeded",
                                               "storeUnavailable",
                                               "telemetryDisabled",
                                               "accessibilitySetValueRefused",
                                               "notAuthenticated",
                                               "sessionExpired",
                                               "signInFailed",
                                               "otpRateLimited"};
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(TWXError::codeCount));
    std::set<std::string_view> distinct;
    for (int i = 0; i < TWXError::codeCount; ++i) {
        const auto code = static_cast<Code>(i);
        EXPECT_EQ(TWXError::rawValue(code), expected[i]) << "index " << i;
        EXPECT_EQ(TWXError::codeFromRawValue(expected[i]), code);
        distinct.insert(TWXError::rawValue(code));
    }
    EXPECT_EQ(distinct.size(), expected.size());
}

TEST(TWXErrorTest, ParsingIsExactAndCaseSensitive) {
    for (const char* text : {"SessionExpired", "session_expired", "", "sessionExpired ", " sessionExpired"}) {
        EXPECT_FALSE(TWXError::codeFromRawValue(text).has_value()) << "'" << text << "'";
    }
}

TEST(TWXErrorTest, EqualityComparesAllThreeFields) {
    const TWXError base(Code::asrTimeout, "Too slow.", "detail a");
    EXPECT_EQ(base, TWXError(Code::asrTimeout, "Too slow.", "detail a"));
    EXPECT_NE(base, TWXError(Code::asrTimeout, "Too slow.", "detail b"));
    EXPECT_NE(base, TWXError(Code::asrTimeout, "Too slow!", "detail a"));
    EXPECT_NE(base, TWXError(Code::cleanupTimeout, "Too slow.", "detail a"));
}

}  // namespace
}  // namespace tellwick
