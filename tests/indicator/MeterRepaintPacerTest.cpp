/*
 * Drives a MeterRepaintPacer with a 16 ms frame through scripted steps at virtual times and checks
 * what it answers. A step is one of four things: a level report, a check whether a repaint is due,
 * a note that the meter was drawn with some width, or a forget. play() replays each script on a
 * fresh pacer, so cases share no state and times restart at zero.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "indicator/MeterRepaintPacer.h"

namespace tellwick {
namespace {

using std::chrono::milliseconds;

// One thing that happens to the meter, at a virtual time, with what the pacer must answer.
struct Step {
    enum class Kind { level, due, drawn, forget } kind;
    int at = 0;         // ms
    double width = 0;   // level and drawn
    int expected = -1;  // level: the delay asked for in ms, -1 for none; due: 1 to draw, 0 not
};

using K = Step::Kind;

void play(const std::vector<Step>& steps) {
    MeterRepaintPacer pacer(milliseconds(16));
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        // Failures are labelled with the step index and its time, since the steps of one script
        // look alike.
        SCOPED_TRACE("step " + std::to_string(i) + " at " + std::to_string(step.at) + " ms");
        switch (step.kind) {
            case K::level: {
                const auto delay = pacer.levelChanged(step.width, milliseconds(step.at));
                // levelChanged returns an optional delay. An empty one is turned into -1 so a
                // script can say that no repaint was asked for.
                EXPECT_EQ(delay ? static_cast<int>(delay->count()) : -1, step.expected);
                break;
            }
            case K::due:
                EXPECT_EQ(pacer.repaintDue() ? 1 : 0, step.expected);
                break;
            case K::drawn:
                // drawn records the width now on screen and when, which later levels are compared
                // against.
                pacer.drawn(step.width, milliseconds(step.at));
                break;
            case K::forget:
                pacer.forget();
                break;
        }
    }
}

// Worked burst case: the first level draws at once. A new width at 4 ms asks for a delay of 12, so
// the repaint lands at 16 ms, one frame after the draw at 0. Widths 30 and 40 at 6 and 9 ms ask
// for nothing more, and the draw at 16 shows 40.
TEST(MeterRepaintPacerTest, RedrawsOnlyWhenTheFillChangesAndAtMostOncePerFrameWithTheNewestWinning) {
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"the first level draws at once; the same fill again draws nothing",
         {{K::level, 0, 10, 0}, {K::drawn, 1, 10}, {K::level, 85, 10, -1}, {K::level, 170, 10, -1}}},
        {"levels a chunk apart each draw at once",
         {{K::level, 0, 10, 0},
          {K::drawn, 1, 10},
          {K::level, 85, 20, 0},
          {K::drawn, 86, 20},
          {K::level, 170, 0, 0}}},
        {"a burst within a frame waits for the frame's end and is drawn once, with the newest",
         {{K::level, 0, 10, 0},
          {K::drawn, 0, 10},
          {K::level, 4, 20, 12},
          {K::level, 6, 30, -1},
          {K::level, 9, 40, -1},
          {K::due, 16, 0, 1},
          {K::drawn, 16, 40},
          {K::level, 20, 40, -1}}},
        {"a burst that comes back to what is shown draws nothing when due",
         {{K::level, 0, 10, 0},
          {K::drawn, 0, 10},
          {K::level, 5, 20, 11},
          {K::level, 8, 10, -1},
          {K::due, 16, 0, 0},
          {K::level, 30, 20, 0}}},
        {"a repaint asked for is not asked again until the meter is drawn",
         {{K::level, 0, 10, 0}, {K::level, 1, 20, -1}, {K::drawn, 3, 20}, {K::level, 40, 30, 0}}},
        {"a meter drawn for another reason counts as shown",
         {{K::drawn, 0, 50}, {K::level, 5, 50, -1}, {K::level, 6, 60, 10}}},
        {"a meter that left the screen is drawn again by the next level, even an unchanged one",
         {{K::level, 0, 10, 0}, {K::drawn, 0, 10}, {K::forget}, {K::level, 30, 10, 0}}},
        {"forgetting drops a repaint on its way",
         {{K::level, 0, 10, 0}, {K::drawn, 0, 10}, {K::level, 5, 20, 11}, {K::forget}, {K::due, 16, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        play(c.steps);
    }
}

}  // namespace
}  // namespace tellwick
