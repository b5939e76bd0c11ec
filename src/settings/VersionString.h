#pragma once

#include <nlohmann/json.hpp>
#include <string>

// The version the About tab shows.
namespace tellwick::VersionString {

// The build's own information: "version" (the project version) and "buildNumber", both texts.
nlohmann::json buildInfo();

// "{version} ({buildNumber})". A key that is missing or holds anything but text falls back to
// "0.0.0" and "0".
std::string fromInfo(const nlohmann::json& info);

}  // namespace tellwick::VersionString
