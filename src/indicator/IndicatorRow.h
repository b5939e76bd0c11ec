#pragma once

#include <optional>
#include <string>

#include "indicator/IndicatorState.h"

namespace tellwick {

// The items of the pill for one state, left to right: what the view draws, without drawing.
struct IndicatorRow {
    enum class Lead { dot, spinner, info, warning };

    Lead lead = Lead::dot;
    std::string text;
    // The level meter's level, when the row ends with one.
    std::optional<float> meterLevel;

    // Nothing for `hidden`: no pill at all.
    static std::optional<IndicatorRow> of(const IndicatorState& state, const std::string& transcript,
                                          float level);

    bool operator==(const IndicatorRow&) const = default;
};

}  // namespace tellwick
