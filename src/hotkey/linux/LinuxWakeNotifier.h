#pragma once

#include "hotkey/WakeNotifier.h"

namespace tellwick {

// Wake from sleep as systemd-logind announces it on the system bus (PrepareForSleep with false),
// heard on a small thread of its own. Without a system bus there is no wake handling: the
// subscription is empty and the handler never runs.
class LinuxWakeNotifier final : public WakeNotifier {
  public:
    Subscription observeDidWake(std::function<void()> handler) override;
};

}  // namespace tellwick
