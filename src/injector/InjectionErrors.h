#pragma once

#include <string>

#include "foundation/TWXError.h"

namespace tellwick {

// The refusal every injector returns when the process may not post input.
TWXError accessibilityDeniedError();

// The failure when another client holds the keyboard (a password prompt, say): whatever was
// posted would go to it, so nothing more goes out.
TWXError keyboardTakenError(std::string detail);

}  // namespace tellwick
