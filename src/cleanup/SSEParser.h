#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cleanup/SSEEvent.h"

namespace tellwick {

// Assembles events from the lines of an event stream: "event: " names, "data: " replaces, an empty
// line completes; anything else is ignored. One byte-order mark at the very start of the stream is
// not part of its first line.
struct SSEParser {
    std::optional<std::string> pendingEvent;
    std::optional<std::string> pendingData;
    bool atStreamStart = true;

    // One line without its terminator; the event it completed, if any.
    std::optional<SSEEvent> consume(std::string_view line);
    // At the end of the stream: the event being assembled when complete; the state is reset.
    std::optional<SSEEvent> flush();
};

}  // namespace tellwick
