#pragma once

#include <optional>
#include <string>

#include "recognition/CloseFrameWatch.h"

namespace tellwick {

// The kinds of close frame no endpoint may send, as the WebSocket library tells them apart when
// it refuses one.
enum class CloseFrameRefusal {
    badCode,         // a reserved or unknown close code
    badSize,         // a one-byte payload, too short for a close code
    badPayload,      // a reason that is not UTF-8
    badControlSize,  // a payload over the 125 bytes of a control frame
};

// What the refused close frame held, in words: the library names only the kind of fault, the
// failure says what the server sent. Nothing when no close frame was seen.
std::optional<std::string> describeRefusedCloseFrame(CloseFrameRefusal refusal, const CloseFrameWatch& watch);

}  // namespace tellwick
