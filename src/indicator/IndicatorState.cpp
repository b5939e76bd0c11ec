/*
 * Formats an indicator state for log lines, wrapping notice and error text in the kind's name.
 */
#include "indicator/IndicatorState.h"

namespace tellwick {

std::string IndicatorState::description() const {
    switch (kind_) {
        case Kind::notice:
            return "notice(" + text_ + ")";
        case Kind::error:
            return "error(" + text_ + ")";
        case Kind::hidden:
            return "hidden";
        case Kind::recording:
            return "recording";
        case Kind::processing:
            return "processing";
    }
    // Covers a Kind value outside the enumerators, so every path returns a string.
    return "hidden";
}

}  // namespace tellwick
