/*
 * Builds the errors the injectors return. Each one pairs an error code and a fixed message for the
 * user with a detail for logs; a keyboard-taken error takes its detail from the caller.
 */
#include "injector/InjectionErrors.h"

namespace tellwick {

TWXError accessibilityDeniedError() {
    return TWXError(TWXError::Code::accessibilityDenied,
                    "Enable Accessibility for Tellwick in the desktop settings, then try again.",
                    "XTest/org.a11y.Status.IsEnabled check returned false");
}

TWXError keyboardTakenError(std::string detail) {
    return TWXError(TWXError::Code::injectionFailed,
                    "Another window has taken the keyboard (a password prompt, perhaps), so the text was "
                    "not inserted.",
                    std::move(detail));
}

}  // namespace tellwick
