#include <gtest/gtest.h>

#include "indicator/IndicatorPlacement.h"

namespace tellwick {
namespace {

TEST(IndicatorPlacementTest, ScreenFrameTakesTheFirstAreaHoldingThePointWithItsLeftAndTopEdges) {
    const IndicatorRect left{-1280, 0, 1280, 1024};
    const IndicatorRect primary{0, 32, 1920, 1048};
    const IndicatorRect overlapping{0, 32, 800, 600};
    const IndicatorRect fallback{5, 5, 5, 5};
    const std::vector<IndicatorRect> areas{left, primary, overlapping};
    const struct {
        IndicatorPoint pointer;
        IndicatorRect expected;
    } cases[] = {
        {{-1280, 0}, left},        // left and top edges are inside
        {{-1, 1023}, left},        // last pixel column and row
        {{0, 500}, primary},       // a shared vertical edge belongs to the screen that starts there
        {{-1, 1024}, fallback},    // bottom edge is outside
        {{1920, 500}, fallback},   // right edge is outside
        {{100, 31}, fallback},     // over a top panel, outside every usable area
        {{100, 100}, primary},     // two areas hold it: the first in list order wins
        {{-640.5, 512.25}, left},  // fractional positions
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IndicatorPlacement::screenFrame(c.pointer, areas, fallback), c.expected)
            << c.pointer.x << "," << c.pointer.y;
    }
    EXPECT_EQ(IndicatorPlacement::screenFrame({1, 1}, {}, fallback), fallback);
}

TEST(IndicatorPlacementTest, OriginCentresThePanelWithItsBottomEdgeAboveTheAreaBottom) {
    const struct {
        IndicatorRect area;
        IndicatorSize panel;
        double offset;
        IndicatorPoint expected;
    } cases[] = {
        {{0, 0, 1920, 1080}, {480, 80}, 120, {720, 880}},
        {{-1280, 0, 1280, 1024}, {480, 80}, 120, {-880, 824}},
        {{1920, 200, 1001, 700}, {480, 80}, 120, {2180.5, 700}},
        {{0, 0, 1920, 1080}, {480, 200}, 0, {720, 880}},
    };
    for (const auto& c : cases) EXPECT_EQ(IndicatorPlacement::origin(c.area, c.panel, c.offset), c.expected);
}

}  // namespace
}  // namespace tellwick
