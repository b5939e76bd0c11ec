/*
 * Parses a dotted number one part at a time into parts_. Two versions are ordered by comparing
 * parts from the left, with missing trailing parts counting as zero.
 */
#include "update/VersionNumber.h"

#include <algorithm>

namespace tellwick {

std::optional<VersionNumber> VersionNumber::parse(std::string_view text) {
    VersionNumber version;
    while (true) {
        const auto dot = text.find('.');
        const auto part = text.substr(0, dot);
        // Empty parts reject "", a leading or trailing dot and "1..2". Nine digits keep each value
        // below 10^9.
        if (part.empty() || part.size() > 9 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        unsigned long value = 0;
        for (const char c : part) value = value * 10 + static_cast<unsigned long>(c - '0');
        version.parts_.push_back(value);
        // A fifth part makes the whole text invalid.
        if (version.parts_.size() > 4) return std::nullopt;
        if (dot == std::string_view::npos) return version;
        text.remove_prefix(dot + 1);
    }
}

std::strong_ordering VersionNumber::operator<=>(const VersionNumber& other) const {
    const auto n = std::max(parts_.size(), other.parts_.size());
    for (std::size_t i = 0; i < n; ++i) {
        // "1.5" against "1.5.1": at index 2, a is 0 and b is 1, so "1.5" is less.
        const auto a = i < parts_.size() ? parts_[i] : 0;
        const auto b = i < other.parts_.size() ? other.parts_[i] : 0;
        if (a != b) return a <=> b;
    }
    return std::strong_ordering::equal;
}

}  // namespace tellwick
