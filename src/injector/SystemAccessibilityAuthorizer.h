#pragma once

#include "injector/AccessibilityAuthorizing.h"

namespace tellwick {

// Trusted when the X server offers XTest (synthetic input) and accessibility is enabled on the
// session's AT-SPI bus (org.a11y.Status.IsEnabled). Prompting enables it: the desktop's own
// switch for it, which applications started afterwards obey.
class SystemAccessibilityAuthorizer final : public AccessibilityAuthorizing {
  public:
    bool isTrusted(bool prompt) override;
};

}  // namespace tellwick
