#pragma once

#include "cleanup/CleanupEvent.h"
#include "cleanup/CleanupRequestBody.h"
#include "foundation/Channel.h"

namespace tellwick {

// Posts one cleanup request and streams the answer. Returns at once and never throws: every
// failure arrives as the stream's error event. Destroying or cancelling the receiver cancels the
// request.
class CleanupClient {
  public:
    virtual ~CleanupClient() = default;
    virtual Channel<CleanupEvent>::Receiver stream(const CleanupRequestBody& body) = 0;
};

}  // namespace tellwick
