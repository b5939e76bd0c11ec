#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cleanup/CleanupRequestContext.h"

namespace tellwick {

// The JSON body posted to the cleanup endpoint.
struct CleanupRequestBody {
    std::string transcript;
    std::string tone;
    std::string language;
    std::vector<std::string> dictionary;
    std::string scriptPreference;

    bool operator==(const CleanupRequestBody&) const = default;

    CleanupRequestBody() = default;
    CleanupRequestBody(std::string transcript, const CleanupRequestContext& context);

    // The most frequent language; "en" for none. Among equally frequent ones, the one that
    // appeared first.
    static std::string dominantLanguage(const std::vector<std::string>& languages);

    // Compact JSON with sorted keys. Throws nlohmann::json::exception when a text is not UTF-8.
    std::string jsonText() const;
    // Nothing unless all five keys are present with the right types. Never throws.
    static std::optional<CleanupRequestBody> decode(std::string_view json);
};

}  // namespace tellwick
