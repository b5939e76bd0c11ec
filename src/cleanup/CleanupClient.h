#pragma once

#include <functional>
#include <stop_token>

#include "cleanup/CleanupEvent.h"
#include "cleanup/CleanupRequestBody.h"

namespace tellwick {

// Where one stream's events go, called on the client's own thread, in order: tokens, then at most
// one done or error, then the end, once (also when the request was cancelled). Nothing follows
// the end. The caller hops to its own thread from here.
struct CleanupSink {
    std::function<void(CleanupEvent)> onEvent;
    std::function<void()> onEnd;
};

// Posts one cleanup request and streams the answer into the sink. Returns at once and never
// throws: every failure arrives as the stream's error event. A stop request on `stop` cancels the
// request; the stream then ends without a further event.
class CleanupClient {
  public:
    virtual ~CleanupClient() = default;
    virtual void stream(const CleanupRequestBody& body, CleanupSink sink, std::stop_token stop) = 0;
};

}  // namespace tellwick
