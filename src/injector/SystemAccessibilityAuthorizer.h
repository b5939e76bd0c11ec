#pragma once

#include "injector/AccessibilityAuthorizing.h"

namespace tellwick {

// Trusted when the X server offers XTest (synthetic input) and accessibility is enabled on the
// session's AT-SPI bus (org.a11y.Status.IsEnabled). It only looks: that switch is the whole
// desktop's and is kept in its settings, so it is turned on only where the user agrees to it,
// never on the way to an insertion.
class SystemAccessibilityAuthorizer final : public AccessibilityAuthorizing {
  public:
    // `prompt` is not acted on here; a missing grant is reported as such.
    bool isTrusted(bool prompt) override;
};

}  // namespace tellwick
