#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "indicator/IndicatorGeometry.h"

namespace tellwick {

// The screens and the pointer, in one global y-down coordinate space. Main thread only.
class IndicatorScreens {
  public:
    virtual ~IndicatorScreens() = default;

    // Each screen's usable area (without panels and docks), in the system's screen order.
    virtual std::vector<IndicatorRect> usableAreas() const = 0;
    // The index in usableAreas() of the screen the user works on, when one is known.
    virtual std::optional<std::size_t> mainScreen() const = 0;
    virtual IndicatorPoint pointer() const = 0;
};

}  // namespace tellwick
