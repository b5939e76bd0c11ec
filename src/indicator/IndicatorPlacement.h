#pragma once

#include <vector>

#include "indicator/IndicatorGeometry.h"

namespace tellwick {

// Where the pill goes: centred on the usable area of the screen under the pointer, its bottom
// edge a fixed distance above that area's bottom. Worked in y-down coordinates, so "above the
// bottom" means subtracting from the area's bottom edge rather than adding to a y-up minimum.
namespace IndicatorPlacement {

inline constexpr IndicatorSize panelSize{480, 80};
inline constexpr double bottomOffset = 120;

// The first area that contains the point, else the fallback. An area holds its left and top
// edges and not its right and bottom ones: a pointer position names a pixel, and the pixel row
// on a shared edge belongs to the screen that starts there.
IndicatorRect screenFrame(IndicatorPoint containing, const std::vector<IndicatorRect>& in,
                          const IndicatorRect& fallback);

// The panel's top-left corner: centred horizontally on the area, its bottom edge `bottomOffset`
// above the area's bottom edge.
IndicatorPoint origin(const IndicatorRect& in, IndicatorSize panelSize, double bottomOffset);

}  // namespace IndicatorPlacement
}  // namespace tellwick
