#pragma once

#include <chrono>

#include "permissions/AccessibilityEnabler.h"

namespace tellwick {

// Switches org.a11y.Status.IsEnabled on through the session bus. Toolkits that watch the switch
// (Qt) follow at once; others (GTK) read it when they start, so applications already running may
// need a restart before text can be inserted into them.
class SessionBusAccessibilityEnabler final : public AccessibilityEnabler {
  public:
    explicit SessionBusAccessibilityEnabler(std::chrono::milliseconds budget = std::chrono::milliseconds{
                                                2000});
    bool enable() override;

  private:
    std::chrono::milliseconds budget_;
};

}  // namespace tellwick
