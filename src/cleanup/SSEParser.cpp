/*
 * Assembles events line by line, keeping a pending name and data until a blank line or a new event
 * line completes them.
 */
#include "cleanup/SSEParser.h"

#include <utility>

namespace tellwick {
namespace {

constexpr std::string_view kEventPrefix = "event: ";
constexpr std::string_view kDataPrefix = "data: ";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::optional<SSEEvent> SSEParser::consume(std::string_view line) {
    // std::exchange clears the start flag on the first line whatever it holds, so a mark on any
    // later line stays in that line.
    if (std::exchange(atStreamStart, false) && line.starts_with(kByteOrderMark))
        line.remove_prefix(kByteOrderMark.size());
    if (line.starts_with(kEventPrefix)) {
        // A new event name closes the previous event even without a blank line between them.
        auto completed = flush();
        pendingEvent = std::string(line.substr(kEventPrefix.size()));
        return completed;
    }
    if (line.starts_with(kDataPrefix)) {
        pendingData = std::string(line.substr(kDataPrefix.size()));
        return std::nullopt;
    }
    if (line.empty()) return flush();
    return std::nullopt;
}

std::optional<SSEEvent> SSEParser::flush() {
    std::optional<SSEEvent> completed;
    // An event needs both a name and data; a name alone or data alone is dropped here.
    if (pendingEvent && pendingData) completed = SSEEvent{std::move(*pendingEvent), std::move(*pendingData)};
    pendingEvent.reset();
    pendingData.reset();
    return completed;
}

}  // namespace tellwick
