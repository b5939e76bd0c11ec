/*
 * Turns each parsed server-sent event into sink calls. A token adds to the running text and passes
 * through, done hands over the accumulated text, and error maps the server's code. An unreadable
 * token or error payload becomes an error. Each ending path calls onEnd after its single event,
 * and the return value tells the reader to stop.
 */
#include "cleanup/SSEEventHandling.h"

#include "cleanup/CleanupErrors.h"
#include "cleanup/CleanupPayloads.h"
#include "foundation/Log.h"
#include "text/Unicode.h"

namespace tellwick {
namespace {

// Logs only the event name and the data's size, never the data. It always returns true, so callers
// can return its result as the stream's end.
bool reportUnreadable(const SSEEvent& event, const CleanupSink& sink) {
    Log::cleanup().error("Bad SSE payload: {} ({} bytes)", event.name, event.data.size());
    sink.onEvent(CleanupEvent{CleanupEvent::Error{CleanupErrors::unreadablePayload(event.data.size())}});
    sink.onEnd();
    return true;
}

}  // namespace

bool handleSSEEvent(const SSEEvent& event, std::string& accumulated, const CleanupSink& sink) {
    if (event.name == "token") {
        auto payload = TokenPayload::decode(event.data);
        if (!payload) return reportUnreadable(event, sink);
        // The done event carries this accumulated text, so tokens must be added here in arrival
        // order.
        accumulated += payload->text;
        sink.onEvent(CleanupEvent{CleanupEvent::Token{std::move(payload->text)}});
        return false;
    }
    if (event.name == "done") {
        // An unreadable done payload still ends the stream as done; only the logged version falls
        // back to "?".
        const auto payload = DonePayload::decode(event.data);
        Log::cleanup().info("cleanup done version={} length={}",
                            payload ? payload->version : std::string("?"),
                            unicode::graphemeCount(accumulated));
        sink.onEvent(CleanupEvent{CleanupEvent::Done{accumulated}});
        sink.onEnd();
        return true;
    }
    if (event.name == "error") {
        const auto payload = ErrorPayload::decode(event.data);
        if (!payload) return reportUnreadable(event, sink);
        Log::cleanup().error("cleanup server error code={} message={}", payload->code, payload->message);
        sink.onEvent(
            CleanupEvent{CleanupEvent::Error{CleanupErrors::cleanupError(payload->code, payload->message)}});
        sink.onEnd();
        return true;
    }
    // Unknown event names are logged and skipped without ending the stream.
    Log::cleanup().error("Unknown SSE event: {}", event.name);
    return false;
}

}  // namespace tellwick
