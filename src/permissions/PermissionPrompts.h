#pragma once

#include <functional>

namespace tellwick {

// What the user is shown on the way to a permission, wherever the way starts (onboarding's
// "Grant", Settings' "Open Settings", a permission alert's "Open Settings"): the one question
// before the desktop-wide accessibility switch is turned on, and an explanation where there is
// nothing to turn on. Each returns at once; the callback runs on the main thread once the user
// has answered or closed the box. Main thread only.
class PermissionPrompts {
  public:
    virtual ~PermissionPrompts() = default;
    // "Turn on the desktop's accessibility interface?"; true only when the user agreed.
    virtual void askToTurnOnAccessibility(std::function<void(bool agreed)> answer) = 0;
    // An X11 session has nothing to grant for watching keys; Wayland cannot serve the hotkey.
    virtual void explainInputMonitoring(std::function<void()> closed) = 0;
    // No program to choose the microphone with is installed.
    virtual void explainNoSoundSettings(std::function<void()> closed) = 0;
};

}  // namespace tellwick
