#include "app/AuthWiring.h"

namespace tellwick {

std::shared_ptr<AuthCoordinator> makeSignInCoordinator(std::shared_ptr<SupabaseAuthAPI> api,
                                                       std::shared_ptr<SupabaseTokenProvider> provider,
                                                       WallClock now, MainExecutor& main,
                                                       BackgroundRunner& background) {
    auto runInBackground = [&background](std::function<void()> task) {
        background.run(BackgroundRunner::Priority::userInitiated,
                       [task = std::move(task)](std::stop_token) { task(); });
    };
    return AuthCoordinator::create(std::move(api), std::move(provider), std::move(now), main,
                                   std::move(runInBackground));
}

}  // namespace tellwick
