/*
 * Builds the About tab's version text from a JSON object of build information, falling back to
 * placeholder values for anything absent or not text.
 */
#include "settings/VersionString.h"

#include "settings/BuildInfo.h"

namespace tellwick::VersionString {
namespace {

std::string textOr(const nlohmann::json& info, const char* key, const char* fallback) {
    if (!info.is_object()) return fallback;
    const auto found = info.find(key);
    if (found == info.end() || !found->is_string()) return fallback;
    return found->get<std::string>();
}

}  // namespace

nlohmann::json buildInfo() {
    nlohmann::json info = nlohmann::json::object();
    // Empty build fields are left out, so fromInfo() substitutes its fallbacks: version 1.2 with
    // an empty build number gives "1.2 (0)".
    if (!std::string_view(BuildInfo::version).empty()) info["version"] = BuildInfo::version;
    if (!std::string_view(BuildInfo::buildNumber).empty()) info["buildNumber"] = BuildInfo::buildNumber;
    return info;
}

std::string fromInfo(const nlohmann::json& info) {
    return textOr(info, "version", "0.0.0") + " (" + textOr(info, "buildNumber", "0") + ")";
}

}  // namespace tellwick::VersionString
