#pragma once

#include <string>

namespace tellwick {

// One server-sent event: its name and its data line without the prefix.
struct SSEEvent {
    std::string name;
    std::string data;
    bool operator==(const SSEEvent&) const = default;
};

}  // namespace tellwick
