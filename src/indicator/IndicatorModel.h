#pragma once

#include <string>

#include "foundation/Observable.h"
#include "indicator/IndicatorState.h"

namespace tellwick {

// What the indicator view draws. Main thread only; every assignment notifies the view.
struct IndicatorModel {
    Observable<IndicatorState> state{IndicatorState::hidden()};
    // The latest input level, nominally 0 to 1, kept as given: only drawing clamps it.
    Observable<float> level{0.0f};
    // The live text of the recording and processing pills.
    Observable<std::string> transcript{std::string()};
};

}  // namespace tellwick
