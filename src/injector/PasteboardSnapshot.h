#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tellwick {

// Everything the clipboard held: one map per item from a type name (an X11 target such as
// "UTF8_STRING" or "text/html") to its bytes.
struct PasteboardSnapshot {
    std::int64_t changeCount = 0;
    std::vector<std::map<std::string, std::string>> items;
    bool operator==(const PasteboardSnapshot&) const = default;
};

}  // namespace tellwick
