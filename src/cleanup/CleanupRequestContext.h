#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tellwick {

// What the dictation session knows when it asks for a cleanup.
struct CleanupRequestContext {
    std::optional<std::string> bundleID;        // the focused application's identifier, if known
    std::vector<std::string> segmentLanguages;  // of every final segment that carried one, in order
    std::vector<std::string> dictionaryTerms;
    std::string scriptPreference;  // "simplified" or "traditional"

    bool operator==(const CleanupRequestContext&) const = default;
};

}  // namespace tellwick
