/*
 * Builds the shared sign-in coordinator over the service client and token provider, moving the
 * owned arguments and the clock in and handing it the main executor and background runner by
 * reference.
 */
#include "app/AuthWiring.h"

namespace tellwick {

std::shared_ptr<AuthCoordinator> makeSignInCoordinator(std::shared_ptr<SupabaseAuthAPI> api,
                                                       std::shared_ptr<SupabaseTokenProvider> provider,
                                                       WallClock now, MainExecutor& main,
                                                       BackgroundRunner& background) {
    return std::make_shared<AuthCoordinator>(std::move(api), std::move(provider), std::move(now), main,
                                             background);
}

}  // namespace tellwick
