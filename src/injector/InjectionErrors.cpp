#include "injector/InjectionErrors.h"

namespace tellwick {

TWXError accessibilityDeniedError() {
    return TWXError(TWXError::Code::accessibilityDenied,
                    "Enable Accessibility for Tellwick in the desktop settings, then try again.",
                    "XTest/org.a11y.Status.IsEnabled check returned false");
}

}  // namespace tellwick
