/*
 * Checks three things about Log. Lines from the category loggers reach a Log::Capture unchanged,
 * with category name and level. Each category accessor returns one shared logger. Captures are
 * independent of one another.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "foundation/Log.h"

namespace tellwick {
namespace {

TEST(LogTest, LinesReachTheCaptureWordForWordWithTheirCategory) {
    Log::Capture capture;
    Log::audio().info("Audio tap: hw {:f} Hz, {} ch", 48000.0, 2);
    Log::asr().info("voiced: first voiced energy this session at rms={:f}", 0.25f);
    Log::hotkey().error("tap disabled type={} enabled={}", std::uint32_t{4294967295u}, true);
    Log::indicator().info("level {:.2f}", 0.456);

    // {:f} prints six decimals, so 48000.0 appears as 48000.000000. The uint32 maximum prints
    // unsigned, and 0.456 at {:.2f} prints as 0.46.
    EXPECT_TRUE(capture.hasLine("audio", "Audio tap: hw 48000.000000 Hz, 2 ch"));
    EXPECT_TRUE(capture.hasLine("asr", "voiced: first voiced energy this session at rms=0.250000"));
    EXPECT_TRUE(capture.hasLine("hotkey", "tap disabled type=4294967295 enabled=true"));
    EXPECT_TRUE(capture.hasLine("indicator", "level 0.46"));
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2].level, spdlog::level::err);
    EXPECT_EQ(lines[0].level, spdlog::level::info);
}

TEST(LogTest, EachCategoryHasOneSharedLogger) {
    EXPECT_EQ(&Log::store(), &Log::store());
    EXPECT_EQ(Log::store().name(), "store");
    EXPECT_EQ(Log::app().name(), "app");
    EXPECT_EQ(Log::injector().name(), "injector");
    EXPECT_EQ(Log::cleanup().name(), "cleanup");
}

TEST(LogTest, EndingOneCaptureLeavesOthersRecordingAndANewOneStartsEmpty) {
    auto capture = std::make_unique<Log::Capture>();
    Log::app().info("before");
    Log::Capture second;
    capture.reset();
    Log::app().info("after");
    EXPECT_TRUE(second.hasLine("app", "after"));
    // The line logged before second was created is absent, so a capture holds only what was logged
    // during its own life.
    EXPECT_FALSE(second.contains("before"));
}

}  // namespace
}  // namespace tellwick
