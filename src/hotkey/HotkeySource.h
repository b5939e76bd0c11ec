#pragma once

#include "foundation/ModifierHotkey.h"

namespace tellwick {

// The hotkey tap as the core drives it: started once at launch, rebound when the setting
// changes. Events go to the handler given at construction.
class HotkeySource {
  public:
    virtual ~HotkeySource() = default;
    virtual void start() = 0;
    virtual void rebind(ModifierHotkey hotkey) = 0;
};

}  // namespace tellwick
