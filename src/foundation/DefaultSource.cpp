/*
 * Decides whether the default source counts as a microphone, and names why it does not.
 */
#include "foundation/DefaultSource.h"

namespace tellwick {

bool microphoneUsable(const std::optional<DefaultSource>& source) {
    return source && !source->name.empty() && !source->monitorOfOutput;
}

MicrophoneGap microphoneGap(const std::optional<DefaultSource>& source) {
    // A missing source or an empty name both give unexplained.
    if (source && source->monitorOfOutput) return MicrophoneGap::speakerMonitor;
    return MicrophoneGap::unexplained;
}

}  // namespace tellwick
