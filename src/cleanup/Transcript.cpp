/*
 * Joins recognised segments into one transcript string and trims both ends with the shared Unicode
 * helpers.
 */
#include "cleanup/Transcript.h"

#include "text/Unicode.h"

namespace tellwick::Transcript {

std::string join(const std::vector<std::string>& segments) {
    std::string joined;
    for (const auto& segment : segments) joined += segment;
    return unicode::trimmed(joined, unicode::CharClass::whitespaceAndNewlines);
}

}  // namespace tellwick::Transcript
