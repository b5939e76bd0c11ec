/*
 * Checks IndicatorState's text form and equality. description() names the case and, for notice and
 * error, wraps the whole message in parentheses, even an empty one. Two states are equal only with
 * the same case and the same text.
 */
#include <gtest/gtest.h>

#include "indicator/IndicatorState.h"

namespace tellwick {
namespace {

TEST(IndicatorStateTest, DescriptionsNameTheCaseAndCarryTheWholeText) {
    const struct {
        IndicatorState state;
        const char* description;
    } cases[] = {
        {IndicatorState::notice("Couldn't verify the text landed here."),
         "notice(Couldn't verify the text landed here.)"},
        {IndicatorState::error("Sign in to dictate"), "error(Sign in to dictate)"},
        {IndicatorState::error(""), "error()"},
        {IndicatorState::hidden(), "hidden"},
        {IndicatorState::recording(), "recording"},
        {IndicatorState::processing(), "processing"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.state.description(), c.description);
    // A default-constructed state is the hidden one.
    EXPECT_EQ(IndicatorState(), IndicatorState::hidden());
}

TEST(IndicatorStateTest, EqualMeansSameCaseAndSameText) {
    EXPECT_EQ(IndicatorState::notice("a"), IndicatorState::notice("a"));
    EXPECT_NE(IndicatorState::notice("a"), IndicatorState::notice("b"));
    // The same text in different cases still makes unequal states.
    EXPECT_NE(IndicatorState::notice("a"), IndicatorState::error("a"));
    EXPECT_NE(IndicatorState::recording(), IndicatorState::processing());
}

}  // namespace
}  // namespace tellwick
