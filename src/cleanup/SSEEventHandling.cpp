#include "cleanup/SSEEventHandling.h"

#include "cleanup/CleanupErrors.h"
#include "cleanup/CleanupPayloads.h"
#include "foundation/Log.h"
#include "text/Unicode.h"

namespace tellwick {
namespace {

bool reportUnreadable(const SSEEvent& event, const Channel<CleanupEvent>::Sender& events) {
    Log::cleanup().error("Bad SSE payload: {} ({} bytes)", event.name, event.data.size());
    events.send(CleanupEvent{CleanupEvent::Error{CleanupErrors::unreadablePayload(event.data.size())}});
    events.finish();
    return true;
}

}  // namespace

bool handleSSEEvent(const SSEEvent& event, std::string& accumulated,
                    const Channel<CleanupEvent>::Sender& events) {
    if (event.name == "token") {
        auto payload = TokenPayload::decode(event.data);
        if (!payload) return reportUnreadable(event, events);
        accumulated += payload->text;
        events.send(CleanupEvent{CleanupEvent::Token{std::move(payload->text)}});
        return false;
    }
    if (event.name == "done") {
        const auto payload = DonePayload::decode(event.data);
        Log::cleanup().info("cleanup done version={} length={}",
                            payload ? payload->version : std::string("?"),
                            unicode::graphemeCount(accumulated));
        events.send(CleanupEvent{CleanupEvent::Done{accumulated}});
        events.finish();
        return true;
    }
    if (event.name == "error") {
        const auto payload = ErrorPayload::decode(event.data);
        if (!payload) return reportUnreadable(event, events);
        Log::cleanup().error("cleanup server error code={} message={}", payload->code, payload->message);
        events.send(
            CleanupEvent{CleanupEvent::Error{CleanupErrors::cleanupError(payload->code, payload->message)}});
        events.finish();
        return true;
    }
    Log::cleanup().error("Unknown SSE event: {}", event.name);
    return false;
}

}  // namespace tellwick
