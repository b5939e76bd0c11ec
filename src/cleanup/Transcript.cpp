#include "cleanup/Transcript.h"

#include "cleanup/UnicodeText.h"

namespace tellwick::Transcript {

std::string join(const std::vector<std::string>& segments) {
    std::string joined;
    for (const auto& segment : segments) joined += segment;
    return UnicodeText::trimmed(joined);
}

}  // namespace tellwick::Transcript
