#pragma once

#include <string>

#include "cleanup/CleanupEvent.h"
#include "cleanup/SSEEvent.h"
#include "foundation/Channel.h"

namespace tellwick {

// Acts on one completed event: yields its CleanupEvent into the stream (appending token texts to
// `accumulated`) and returns true when the stream has ended (done, error or an unreadable payload;
// the stream is then finished).
bool handleSSEEvent(const SSEEvent& event, std::string& accumulated,
                    const Channel<CleanupEvent>::Sender& events);

}  // namespace tellwick
