#pragma once

#include "foundation/TWXError.h"

namespace tellwick {

// The refusal every injector returns when the process may not post input.
TWXError accessibilityDeniedError();

}  // namespace tellwick
