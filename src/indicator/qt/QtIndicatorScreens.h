#pragma once

#include "indicator/IndicatorScreens.h"
#include "indicator/qt/X11Desktop.h"

namespace tellwick {

// The screens as Qt reports them, in device-independent pixels. Main thread only.
class QtIndicatorScreens final : public IndicatorScreens {
  public:
    QtIndicatorScreens();

    // Qt lists the primary screen first. On X11 a usable area comes from _NET_WORKAREA, which
    // many window managers give for the whole desktop only, so a secondary screen's docks may be
    // counted as usable.
    std::vector<IndicatorRect> usableAreas() const override;
    // The screen of the active window, where the user's keyboard focus is, when X11 can tell;
    // else the primary screen. (Qt knows only its own application's focus window.)
    std::optional<std::size_t> mainScreen() const override;
    IndicatorPoint pointer() const override;

  private:
    std::optional<X11Desktop> x11_;
};

}  // namespace tellwick
