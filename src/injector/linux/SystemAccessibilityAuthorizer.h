#pragma once

#include "injector/AccessibilityAuthorizing.h"

namespace tellwick {

// Trusted when the desktop grants the Accessibility permission, read as the permission rows read
// it (LinuxPermissionProbe): the X server offers XTest and the desktop's accessibility switch is
// on. It only looks: that switch is the whole desktop's and is kept in its settings, so it is
// turned on only where the user agrees to it, never on the way to an insertion.
class SystemAccessibilityAuthorizer final : public AccessibilityAuthorizing {
  public:
    // `prompt` is not acted on here; a missing grant is reported as such.
    bool isTrusted(bool prompt) override;
};

}  // namespace tellwick
