/*
 * Puts a refused close frame into words from what CloseFrameWatch saw, for use in a failure
 * message.
 */
#include "recognition/CloseFrameRefusal.h"

namespace tellwick {

std::optional<std::string> describeRefusedCloseFrame(CloseFrameRefusal refusal,
                                                     const CloseFrameWatch& watch) {
    const auto& frame = watch.closeFrame();
    // When no close frame was seen there is nothing to describe, whatever the refusal kind.
    if (!frame) return std::nullopt;
    const auto code = watch.closeCode();
    // A payload under two bytes has no code. The one-byte payload behind badSize gives "a close
    // code cut short".
    const std::string codeText = code ? "close code " + std::to_string(*code) : "a close code cut short";
    std::string what;
    switch (refusal) {
        case CloseFrameRefusal::badCode:
            what = codeText;
            break;
        case CloseFrameRefusal::badSize:
            what = "a payload of " + std::to_string(frame->length) + " byte, too short for a close code";
            break;
        case CloseFrameRefusal::badPayload:
            // The reason's length is the declared length minus the two code bytes: 40 bytes
            // declared gives 38.
            what = codeText + " with a reason that is not UTF-8 (" + std::to_string(frame->length - 2) +
                   " bytes)";
            break;
        case CloseFrameRefusal::badControlSize:
            // This uses the declared length, not what was kept: a 300-byte payload is reported as
            // 300, though at most kKeptBytes of it are stored.
            what = "a payload of " + std::to_string(frame->length) + " bytes, over the limit of 125 (" +
                   codeText + ")";
            break;
    }
    return "the server sent a close frame the protocol does not allow: " + what;
}

}  // namespace tellwick
