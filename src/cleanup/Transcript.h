#pragma once

#include <string>
#include <vector>

namespace tellwick::Transcript {

// The segments concatenated without a separator, trimmed of white space and line breaks at both ends.
std::string join(const std::vector<std::string>& segments);

}  // namespace tellwick::Transcript
