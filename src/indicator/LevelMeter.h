#pragma once

#include <algorithm>

namespace tellwick::LevelMeter {

inline constexpr double width = 80;
inline constexpr double height = 6;

// The filled share of the bar. Written as max(0, min(1, level)) in that order on purpose: a level
// that is not a number fills the bar, where std::clamp would pass NaN through.
inline float fillFraction(float level) {
    return std::max(0.0f, std::min(1.0f, level));
}

inline double fillWidth(float level) {
    return width * static_cast<double>(fillFraction(level));
}

}  // namespace tellwick::LevelMeter
