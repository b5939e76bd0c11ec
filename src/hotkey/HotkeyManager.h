#pragma once

#include <functional>
#include <memory>

#include "foundation/Clock.h"
#include "foundation/ModifierHotkey.h"
#include "hotkey/HotkeyEvent.h"
#include "hotkey/HotkeySource.h"
#include "hotkey/KeyboardTapPlatform.h"
#include "hotkey/WakeNotifier.h"

namespace tellwick {

// Watches the one chosen modifier key through a listen-only tap on a thread of its own and reports
// each press and release, stamped with the uptime clock, to the handler. Started once; rebound
// when the key setting changes; never stopped while the application runs.
class HotkeyManager final : public HotkeySource {
  public:
    // Called on the tap thread for key events and registrationFailed (the tap could not be
    // installed, or its connection to the desktop was lost), on the caller of start() for
    // permissionLost; must be quick and safe on any thread.
    using Handler = std::function<void(const HotkeyEvent&)>;

    HotkeyManager(ModifierHotkey hotkey, Handler handler, std::shared_ptr<KeyboardTapPlatform> platform,
                  std::shared_ptr<WakeNotifier> wakeNotifier, UptimeClock clock);
    // Stops observing wake and ends the tap thread.
    ~HotkeyManager() override;
    HotkeyManager(const HotkeyManager&) = delete;
    HotkeyManager& operator=(const HotkeyManager&) = delete;

    // Main thread, once.
    void start() override;
    // Main thread; takes effect on the tap thread.
    void rebind(ModifierHotkey hotkey) override;

  private:
    class Core;
    std::unique_ptr<Core> core_;
};

}  // namespace tellwick
