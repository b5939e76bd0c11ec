#pragma once

#include "audio/MicrophoneAuthorizer.h"

namespace tellwick {

// A Linux desktop session has no per-application microphone permission: whoever reaches the
// sound server may record.
class LinuxMicrophoneAuthorizer final : public MicrophoneAuthorizer {
  public:
    MicrophoneAuthorization status() override { return MicrophoneAuthorization::authorized; }
    void requestAccess(std::function<void(bool granted)> completion) override { completion(true); }
};

}  // namespace tellwick
