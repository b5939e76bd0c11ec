/*
 * Tests IndicatorController: how it publishes states, levels and transcripts to its model, drives
 * the panel, hides notices and errors after a delay, and places the panel on the usable screen
 * areas. FakePanel records each call in order, and FakeScreens returns areas, a main screen and a
 * pointer position that each test can set. The fixture's factory keeps the panel it creates and
 * the model it was given, while the controller owns both fakes. Time moves only when a
 * ManualMainExecutor is advanced, so hide timers fire at exact moments.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "foundation/Log.h"
#include "foundation/ManualMainExecutor.h"
#include "indicator/IndicatorController.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;

// Records each call in order; moveTo also keeps the point so placement can be checked. The fixed
// 480 by 80 size is what the placement arithmetic uses.
struct FakePanel final : IndicatorPanel {
    void orderFront() override { calls.push_back("front"); }
    void orderOut() override { calls.push_back("out"); }
    IndicatorSize size() const override { return {480, 80}; }
    void moveTo(IndicatorPoint topLeft) override {
        calls.push_back("move");
        moves.push_back(topLeft);
    }
    std::vector<std::string> calls;
    std::vector<IndicatorPoint> moves;
};

// Defaults to one 1920 by 1040 area that is also the main screen, with the pointer at (100, 100).
struct FakeScreens final : IndicatorScreens {
    std::vector<IndicatorRect> usableAreas() const override { return areas; }
    std::optional<std::size_t> mainScreen() const override { return main; }
    IndicatorPoint pointer() const override { return pointerAt; }
    std::vector<IndicatorRect> areas{{0, 0, 1920, 1040}};
    std::optional<std::size_t> main = 0;
    IndicatorPoint pointerAt{100, 100};
};

class IndicatorControllerTest : public ::testing::Test {
  protected:
    // screens keeps a raw pointer to the fake that the controller takes over, so it is valid only
    // while controller lives. The factory runs during construction, which sets panel and
    // modelSeenByPanel before any test body runs.
    IndicatorControllerTest() {
        auto screensOwned = std::make_unique<FakeScreens>();
        screens = screensOwned.get();
        controller = std::make_unique<IndicatorController>(
            [this](IndicatorModel& model) {
                auto owned = std::make_unique<FakePanel>();
                panel = owned.get();
                modelSeenByPanel = &model;
                return owned;
            },
            std::move(screensOwned), main);
    }

    IndicatorModel& model() { return controller->model(); }

    // Declared before controller, so it is destroyed after the controller that schedules work on
    // it.
    ManualMainExecutor main;
    FakePanel* panel = nullptr;
    FakeScreens* screens = nullptr;
    IndicatorModel* modelSeenByPanel = nullptr;
    std::unique_ptr<IndicatorController> controller;
};

TEST_F(IndicatorControllerTest, ThePanelHostsTheControllersModelAndStaysOffScreenUntilShown) {
    EXPECT_EQ(modelSeenByPanel, &model());
    EXPECT_TRUE(panel->calls.empty());
    EXPECT_EQ(model().state.get(), IndicatorState::hidden());
    EXPECT_EQ(model().level.get(), 0.0f);
    EXPECT_EQ(model().transcript.get(), "");
}

// Each case lists the shows applied at given times and the state expected at given check times.
TEST_F(IndicatorControllerTest, NoticesAndErrorsHideAfterTwoAndAHalfSecondsUnlessALaterCallCameFirst) {
    struct Step {
        std::chrono::milliseconds at;
        IndicatorState show;
    };
    struct Check {
        std::chrono::milliseconds at;
        IndicatorState expected;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::vector<Check> checks;
    } cases[] = {
        {"notice alone",
         {{0ms, IndicatorState::notice("n")}},
         {{2499ms, IndicatorState::notice("n")}, {2500ms, IndicatorState::hidden()}}},
        {"error alone",
         {{0ms, IndicatorState::error("e")}},
         {{2499ms, IndicatorState::error("e")}, {2500ms, IndicatorState::hidden()}}},
        {"recording after a notice stays",
         {{0ms, IndicatorState::notice("n")}, {1000ms, IndicatorState::recording()}},
         {{2500ms, IndicatorState::recording()}, {60000ms, IndicatorState::recording()}}},
        {"a second notice restarts the wait",
         {{0ms, IndicatorState::notice("a")}, {2000ms, IndicatorState::notice("b")}},
         {{2500ms, IndicatorState::notice("b")},
          {4499ms, IndicatorState::notice("b")},
          {4500ms, IndicatorState::hidden()}}},
        {"processing after an error stays",
         {{0ms, IndicatorState::error("e")}, {2499ms, IndicatorState::processing()}},
         {{10000ms, IndicatorState::processing()}}},
        {"hidden then error: the error's own wait",
         {{0ms, IndicatorState::notice("a")},
          {1000ms, IndicatorState::hidden()},
          {2000ms, IndicatorState::error("e")}},
         {{2500ms, IndicatorState::error("e")}, {4500ms, IndicatorState::hidden()}}},
    };
    // Each case gets its own executor and controller. Before each check, every step due at or
    // before it is applied at its own time, then the clock moves to the check. For example, notice
    // b shown at 2000 ms hides at 4500 ms, not at 2500 ms.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualMainExecutor clock;
        IndicatorController indicator([](IndicatorModel&) { return std::make_unique<FakePanel>(); },
                                      std::make_unique<FakeScreens>(), clock);
        std::size_t next = 0;
        for (const auto& check : c.checks) {
            while (next < c.steps.size() && c.steps[next].at <= check.at) {
                clock.advance(c.steps[next].at - clock.now());
                indicator.show(c.steps[next].show);
                ++next;
            }
            clock.advance(check.at - clock.now());
            EXPECT_EQ(indicator.model().state.get(), check.expected) << "at " << check.at.count() << " ms";
        }
    }
}

// Level and transcript only update the model. Processing keeps the transcript, recording clears
// it, and both keep the level; each visible state moves the panel and then fronts it. Hidden only
// calls orderOut and clears both level and transcript. The log records one info line per show, in
// order.
TEST_F(IndicatorControllerTest, EachStateSetsLevelTranscriptAndPanelAsItShould) {
    Log::Capture log;
    controller->setLevel(0.7f);
    controller->setTranscript("hello");
    EXPECT_TRUE(panel->calls.empty()) << "level and transcript never show, hide or move the panel";

    controller->show(IndicatorState::processing());
    EXPECT_EQ(model().transcript.get(), "hello");
    EXPECT_EQ(model().level.get(), 0.7f);

    controller->show(IndicatorState::recording());
    EXPECT_EQ(model().transcript.get(), "");
    EXPECT_EQ(model().level.get(), 0.7f);
    EXPECT_EQ(panel->calls, (std::vector<std::string>{"move", "front", "move", "front"}));

    panel->calls.clear();
    controller->setTranscript("more");
    controller->show(IndicatorState::hidden());
    controller->show(IndicatorState::hidden());
    EXPECT_EQ(panel->calls, (std::vector<std::string>{"out", "out"})) << "hidden neither moves nor fronts";
    EXPECT_EQ(model().level.get(), 0.0f);
    EXPECT_EQ(model().transcript.get(), "");

    controller->show(IndicatorState::notice("Couldn't verify the text landed here."));
    std::vector<std::string> messages;
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.category, "indicator");
        EXPECT_EQ(line.level, spdlog::level::info);
        messages.push_back(line.message);
    }
    EXPECT_EQ(messages,
              (std::vector<std::string>{"Indicator -> processing", "Indicator -> recording",
                                        "Indicator hidden", "Indicator hidden",
                                        "Indicator -> notice(Couldn't verify the text landed here.)"}));
}

// Values are neither clamped nor deduplicated: 0.5 twice notifies twice, for six notifications in
// all, and NaN is stored as it is.
TEST_F(IndicatorControllerTest, LevelsAndTranscriptsAreStoredUnchangedAndNotifyOnEveryAssignment) {
    std::vector<float> seen;
    auto subscription = model().level.subscribe([&](float level) { seen.push_back(level); });
    const float levels[] = {1.7f, -0.2f, std::numeric_limits<float>::infinity(), 0.5f, 0.5f};
    for (float level : levels) controller->setLevel(level);
    controller->setLevel(std::numeric_limits<float>::quiet_NaN());
    ASSERT_EQ(seen.size(), 6u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(seen[i], levels[i]);
    EXPECT_TRUE(std::isnan(model().level.get()));

    controller->setTranscript("  spaced \u2026 ");
    EXPECT_EQ(model().transcript.get(), "  spaced \u2026 ");
}

// The expected points fit x = left + (width − 480) / 2 and y = top + height − 200. On the primary
// this gives 720 and 1040 − 200 = 840; on the second, 1920 + 400 = 2320 and 824. A pointer in no
// area, such as (100, 1060), uses the main screen, or the first area when there is none. (1920, 0)
// lands on the second screen, so an area's left edge counts as inside it.
TEST_F(IndicatorControllerTest, VisibleStatesGoToTheUsableAreaUnderThePointerElseTheMainScreen) {
    const IndicatorRect primary{0, 0, 1920, 1040};  // a 40-pixel panel at the bottom of 1080
    const IndicatorRect second{1920, 0, 1280, 1024};
    const IndicatorRect leftOfPrimary{-1280, 100, 1280, 900};
    const struct {
        const char* name;
        std::vector<IndicatorRect> areas;
        std::optional<std::size_t> main;
        IndicatorPoint pointer;
        IndicatorPoint expected;
    } cases[] = {
        {"pointer on the primary", {primary, second}, 0, {10, 10}, {720, 840}},
        {"pointer on a second screen", {primary, second}, 0, {2000, 500}, {2320, 824}},
        {"pointer on a screen at negative coordinates", {primary, leftOfPrimary}, 0, {-5, 500}, {-880, 800}},
        {"pointer over the bottom panel goes to the main screen",
         {primary, second},
         1,
         {100, 1060},
         {2320, 824}},
        {"no main screen: the first one", {primary, second}, std::nullopt, {100, 1060}, {720, 840}},
        {"pointer on the left edge of the second screen", {primary, second}, 0, {1920, 0}, {2320, 824}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        screens->areas = c.areas;
        screens->main = c.main;
        screens->pointerAt = c.pointer;
        panel->moves.clear();
        controller->show(IndicatorState::error("e"));
        ASSERT_EQ(panel->moves.size(), 1u);
        EXPECT_EQ(panel->moves[0], c.expected);
    }
}

// With no areas the panel is not moved, but the state is still published, fronted and logged.
TEST_F(IndicatorControllerTest, WithoutScreensAStateIsStillPublishedFrontedAndLogged) {
    Log::Capture log;
    screens->areas.clear();
    screens->main = std::nullopt;
    controller->show(IndicatorState::recording());
    EXPECT_EQ(model().state.get(), IndicatorState::recording());
    EXPECT_EQ(panel->calls, (std::vector<std::string>{"front"}));
    EXPECT_TRUE(log.hasLine("indicator", "Indicator -> recording"));
}

// The notice leaves one pending hide. Once the controller is destroyed, advancing past its due
// time returns 0.
TEST_F(IndicatorControllerTest, AHideThatFallsDueAfterTheControllerIsGoneDoesNothing) {
    controller->show(IndicatorState::notice("n"));
    EXPECT_EQ(main.pendingCount(), 1u);
    controller.reset();
    EXPECT_EQ(main.advance(5s), 0u);
}

}  // namespace
}  // namespace tellwick
