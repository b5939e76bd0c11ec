#pragma once

#include "indicator/IndicatorGeometry.h"

namespace tellwick {

// The floating window that hosts the indicator view: never focused, click-through, above other
// windows. Main thread only.
class IndicatorPanel {
  public:
    virtual ~IndicatorPanel() = default;

    // Puts the panel on screen above other windows without activating anything.
    virtual void orderFront() = 0;
    // Takes the panel off screen.
    virtual void orderOut() = 0;
    virtual IndicatorSize size() const = 0;
    // Moves the panel's top-left corner; the size never changes.
    virtual void moveTo(IndicatorPoint topLeft) = 0;
};

}  // namespace tellwick
