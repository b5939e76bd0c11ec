/*
 * Maps Source to and from the text kept in the source column.
 */
#include "store/DictionaryEntry.h"

namespace tellwick {

// Anything but manual gives "suggested"; with two cases, that covers both.
std::string_view DictionaryEntry::rawValue(Source source) {
    return source == Source::manual ? "manual" : "suggested";
}

std::optional<DictionaryEntry::Source> DictionaryEntry::sourceFromRawValue(std::string_view raw) {
    if (raw == "manual") return Source::manual;
    if (raw == "suggested") return Source::suggested;
    return std::nullopt;
}

}  // namespace tellwick
