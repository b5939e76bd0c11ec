#pragma once

#include <string>

#include "cleanup/CleanupClient.h"
#include "cleanup/SSEEvent.h"

namespace tellwick {

// Acts on one completed event: delivers its CleanupEvent to the sink (appending token texts to
// `accumulated`) and returns true when the stream has ended (done, error or an unreadable payload;
// the sink has then been told the end).
bool handleSSEEvent(const SSEEvent& event, std::string& accumulated, const CleanupSink& sink);

}  // namespace tellwick
