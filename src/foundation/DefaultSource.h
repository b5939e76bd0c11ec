#pragma once

#include <optional>
#include <string>

#include "foundation/PermissionState.h"

namespace tellwick {

// The sound server's default source, as far as deciding whether it is a microphone needs it. The
// permission row and the audio input both judge it here, so the two never disagree.
struct DefaultSource {
    std::string name;
    bool monitorOfOutput = false;  // it only replays what a sink plays
};

// A named source that records something other than the desktop's own output.
bool microphoneUsable(const std::optional<DefaultSource>& source);
// Why a source that is not usable is not.
MicrophoneGap microphoneGap(const std::optional<DefaultSource>& source);

}  // namespace tellwick
