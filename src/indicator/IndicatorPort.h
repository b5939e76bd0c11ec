#pragma once

#include <string>

#include "indicator/IndicatorState.h"

namespace tellwick {

// The floating indicator as the core drives it; the shell hands in an IndicatorController built
// with the Qt panel. Main thread only.
class IndicatorPort {
  public:
    virtual ~IndicatorPort() = default;
    virtual void show(const IndicatorState& state) = 0;
    virtual void setLevel(float level) = 0;
    virtual void setTranscript(std::string transcript) = 0;
};

}  // namespace tellwick
