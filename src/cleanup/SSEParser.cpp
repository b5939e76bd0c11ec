#include "cleanup/SSEParser.h"

namespace tellwick {
namespace {

constexpr std::string_view kEventPrefix = "event: ";
constexpr std::string_view kDataPrefix = "data: ";

}  // namespace

std::optional<SSEEvent> SSEParser::consume(std::string_view line) {
    if (line.starts_with(kEventPrefix)) {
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
    if (pendingEvent && pendingData) completed = SSEEvent{std::move(*pendingEvent), std::move(*pendingData)};
    pendingEvent.reset();
    pendingData.reset();
    return completed;
}

}  // namespace tellwick
