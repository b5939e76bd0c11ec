#pragma once

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

#include "net/HttpTransport.h"

namespace tellwick {

// HTTP header names are case-insensitive (ASCII only).
inline bool headerNameEquals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The value of the first header of that name.
inline std::optional<std::string> headerValue(const HttpHeaders& headers, std::string_view name) {
    const auto found = std::find_if(headers.begin(), headers.end(),
                                    [&](const auto& header) { return headerNameEquals(header.first, name); });
    if (found == headers.end()) return std::nullopt;
    return found->second;
}

}  // namespace tellwick
