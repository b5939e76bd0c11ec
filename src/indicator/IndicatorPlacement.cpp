/*
 * Picks the usable area that holds the pointer and computes the panel's top-left corner, centred
 * horizontally with its bottom a fixed offset above that area's bottom.
 */
#include "indicator/IndicatorPlacement.h"

namespace tellwick::IndicatorPlacement {

namespace {
// Half-open test: an area at x 0 and 1920 wide holds x 1919 but not 1920.
bool contains(const IndicatorRect& rect, IndicatorPoint point) {
    return point.x >= rect.x && point.x < rect.x + rect.width && point.y >= rect.y &&
           point.y < rect.y + rect.height;
}
}  // namespace

IndicatorRect screenFrame(IndicatorPoint containing, const std::vector<IndicatorRect>& in,
                          const IndicatorRect& fallback) {
    for (const auto& rect : in) {
        if (contains(rect, containing)) return rect;
    }
    return fallback;
}

IndicatorPoint origin(const IndicatorRect& in, IndicatorSize panelSize, double bottomOffset) {
    // Area (0, 0, 1920, 1080), panel 480 by 80, offset 120: x = 960 − 240 = 720, y = 1080 − 120 −
    // 80 = 880.
    return {in.x + in.width / 2 - panelSize.width / 2, in.y + in.height - bottomOffset - panelSize.height};
}

}  // namespace tellwick::IndicatorPlacement
