#pragma once

#include <functional>

namespace tellwick {

enum class MicrophoneAuthorization { notDetermined, restricted, denied, authorized };

// Whether this application may record the microphone.
class MicrophoneAuthorizer {
  public:
    virtual ~MicrophoneAuthorizer() = default;
    virtual MicrophoneAuthorization status() = 0;
    // Asks the user; the completion runs once, on any thread.
    virtual void requestAccess(std::function<void(bool granted)> completion) = 0;
};

}  // namespace tellwick
