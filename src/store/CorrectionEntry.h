#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tellwick {

// One edit the user made right after an insertion (table "corrections").
struct CorrectionEntry {
    std::string id;
    std::optional<std::string> dictationID;  // the dictation_log row it belongs to
    std::string originalText;
    std::string correctedText;
    std::string diff;             // the token diff as JSON
    std::int64_t capturedAt = 0;  // seconds since 1970

    bool operator==(const CorrectionEntry&) const = default;
};

// A correction pair with the number of times it was captured.
struct SuggestionCandidate {
    std::string original;
    std::string corrected;
    std::int64_t count = 0;

    bool operator==(const SuggestionCandidate&) const = default;
};

}  // namespace tellwick
