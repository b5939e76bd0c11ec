#include <gtest/gtest.h>

#include <set>

#include "foundation/TWXError.h"

namespace tellwick {
namespace {

using Code = TWXError::Code;

// A code added without its name in the table (which the compiler lets through as an empty name),
// a name pasted twice, or a name put into the table at another place than its code in the enum
// (which moves the names after it off their codes, up to the last one) shows here.
TEST(TWXErrorTest, EveryCodeHasItsOwnNameAndIsFoundByIt) {
    std::set<std::string_view> names;
    for (int i = 0; i < TWXError::codeCount; ++i) {
        const auto code = static_cast<Code>(i);
        const auto name = TWXError::rawValue(code);
        EXPECT_FALSE(name.empty()) << "index " << i;
        EXPECT_EQ(TWXError::codeFromRawValue(name), code) << "index " << i << " '" << name << "'";
        names.insert(name);
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(TWXError::codeCount));
    EXPECT_EQ(TWXError::rawValue(Code::otpRateLimited), "otpRateLimited");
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
