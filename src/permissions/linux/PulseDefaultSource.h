#pragma once

#include <chrono>
#include <optional>

#include "foundation/DefaultSource.h"

namespace tellwick {

// Asks the sound server (PulseAudio, or PipeWire's PulseAudio server) for its default source.
// Nothing when it is not reachable, has no default source, or does not answer within `budget`.
// The server is never started for this.
std::optional<DefaultSource> readDefaultSource(std::chrono::milliseconds budget);

}  // namespace tellwick
