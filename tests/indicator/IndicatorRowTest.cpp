/*
 * Checks two pure mappings with table cases. IndicatorRow::of turns a state, the live transcript
 * and a level into a lead symbol, a text and an optional meter level, or into no row at all for
 * hidden. LevelMeter::fillWidth turns a level into the bar's fill width.
 */
#include <gtest/gtest.h>

#include <limits>

#include "indicator/IndicatorRow.h"
#include "indicator/LevelMeter.h"

namespace tellwick {
namespace {

using Lead = IndicatorRow::Lead;

// Recording and processing show the transcript when it is non-empty and a placeholder otherwise.
// Notice and error show their own message and ignore the transcript. Only recording carries the
// 0.25 level on to a meter.
TEST(IndicatorRowTest, EachStateHasItsLeadTextAndMeter) {
    const struct {
        IndicatorState state;
        std::string transcript;
        std::optional<IndicatorRow> expected;
    } cases[] = {
        {IndicatorState::hidden(), "left over", std::nullopt},
        {IndicatorState::recording(), "", IndicatorRow{Lead::dot, "Listening\u2026", 0.25f}},
        {IndicatorState::recording(), "hello", IndicatorRow{Lead::dot, "hello", 0.25f}},
        {IndicatorState::processing(), "", IndicatorRow{Lead::spinner, "Cleaning up\u2026", std::nullopt}},
        {IndicatorState::processing(), "hello", IndicatorRow{Lead::spinner, "hello", std::nullopt}},
        {IndicatorState::notice("Couldn't verify the text landed here."), "ignored",
         IndicatorRow{Lead::info, "Couldn't verify the text landed here.", std::nullopt}},
        {IndicatorState::error("Sign in to dictate"), "ignored",
         IndicatorRow{Lead::warning, "Sign in to dictate", std::nullopt}},
    };
    for (const auto& c : cases) {
        // The state's description labels which case failed in the test output.
        EXPECT_EQ(IndicatorRow::of(c.state, c.transcript, 0.25f), c.expected) << c.state.description();
    }
}

// The bar is 80 wide here. So 0.5 gives 40, anything above 1 or +infinity gives 80, negatives and
// -infinity give 0, and NaN fills the bar. The 0.1f case multiplies by the float widened to
// double, so the expected width matches exactly.
TEST(LevelMeterTest, FillIsTheLevelClampedToTheBarWithNotANumberFillingIt) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    const struct {
        float level;
        double width;
    } cases[] = {
        {0.5f, 40}, {1.7f, 80}, {-0.2f, 0}, {std::numeric_limits<float>::quiet_NaN(), 80}, {inf, 80},
        {-inf, 0},  {0.0f, 0},  {1.0f, 80}, {0.1f, 80 * static_cast<double>(0.1f)},
    };
    for (const auto& c : cases) EXPECT_EQ(LevelMeter::fillWidth(c.level), c.width) << c.level;
}

}  // namespace
}  // namespace tellwick
