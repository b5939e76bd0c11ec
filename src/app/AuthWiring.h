#pragma once

#include <memory>

#include "auth/AuthCoordinator.h"
#include "auth/SupabaseAuthAPI.h"
#include "auth/SupabaseTokenProvider.h"
#include "foundation/BackgroundRunner.h"
#include "foundation/Clock.h"
#include "foundation/MainExecutor.h"

namespace tellwick {

// The sign-in coordinator over the service client and the token provider, its requests run on
// the given runner.
std::shared_ptr<AuthCoordinator> makeSignInCoordinator(std::shared_ptr<SupabaseAuthAPI> api,
                                                       std::shared_ptr<SupabaseTokenProvider> provider,
                                                       WallClock now, MainExecutor& main,
                                                       BackgroundRunner& background);

}  // namespace tellwick
