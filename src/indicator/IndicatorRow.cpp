/*
 * Maps a state plus the model's transcript and level to the lead glyph, the text and the optional
 * meter level the view lays out.
 */
#include "indicator/IndicatorRow.h"

namespace tellwick {

std::optional<IndicatorRow> IndicatorRow::of(const IndicatorState& state, const std::string& transcript,
                                             float level) {
    switch (state.kind()) {
        case IndicatorState::Kind::hidden:
            return std::nullopt;
        case IndicatorState::Kind::recording:
            // Only recording passes the level on, so only its row ends with a meter; an empty
            // transcript shows a placeholder instead.
            return IndicatorRow{Lead::dot, transcript.empty() ? "Listening\u2026" : transcript, level};
        case IndicatorState::Kind::processing:
            return IndicatorRow{Lead::spinner, transcript.empty() ? "Cleaning up\u2026" : transcript,
                                std::nullopt};
        case IndicatorState::Kind::notice:
            // Notices and errors show their own text and ignore the transcript.
            return IndicatorRow{Lead::info, state.text(), std::nullopt};
        case IndicatorState::Kind::error:
            return IndicatorRow{Lead::warning, state.text(), std::nullopt};
    }
    // Reached only for a Kind value outside the enumerators.
    return std::nullopt;
}

}  // namespace tellwick
