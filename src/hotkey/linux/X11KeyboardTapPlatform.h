#pragma once

#include "hotkey/KeyboardTapPlatform.h"

namespace tellwick {

// The hotkey's desktop on X11. Global key events can be watched when the display opens with
// XInput 2.1 or newer; a Wayland session is refused, because there an X client only hears keys
// while one of its own windows has focus. Nothing can be requested: X11 has no such permission.
class X11KeyboardTapPlatform final : public KeyboardTapPlatform {
  public:
    bool preflightListenEventAccess() override;
    void requestListenEventAccess() override {}
    std::shared_ptr<TapRunLoop> makeRunLoop() override;
};

}  // namespace tellwick
