#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tellwick {

// One finished dictation (table "dictation_log").
struct DictationLogEntry {
    std::string id;
    std::int64_t createdAt = 0;  // seconds since 1970
    std::optional<std::string> appBundleID;
    std::optional<std::string> language;
    std::optional<std::string> rawAsr;       // only kept with transcript retention on
    std::optional<std::string> cleanedText;  // likewise
    std::optional<std::int64_t> latencyMs;
    std::optional<std::string> injectionStrategy;
    bool success = false;

    bool operator==(const DictationLogEntry&) const = default;
};

}  // namespace tellwick
