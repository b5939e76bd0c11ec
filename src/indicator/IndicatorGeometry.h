#pragma once

namespace tellwick {

// Desktop coordinates as X11 and Qt have them: one global space, origin at the top left of the
// virtual screen, y growing downward, in Qt's device-independent pixels.
struct IndicatorPoint {
    double x = 0;
    double y = 0;
    bool operator==(const IndicatorPoint&) const = default;
};

struct IndicatorSize {
    double width = 0;
    double height = 0;
    bool operator==(const IndicatorSize&) const = default;
};

struct IndicatorRect {
    double x = 0;  // left edge
    double y = 0;  // top edge
    double width = 0;
    double height = 0;
    bool operator==(const IndicatorRect&) const = default;
};

}  // namespace tellwick
