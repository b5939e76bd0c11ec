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
    // The type each type name's bytes were served as (X11: a TEXT target may hold COMPOUND_TEXT),
    // so that a restore serves them as the same; a name missing here is served as written.
    std::map<std::string, std::string> servedAs;
    bool operator==(const PasteboardSnapshot&) const = default;
};

}  // namespace tellwick
