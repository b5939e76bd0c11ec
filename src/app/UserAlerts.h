#pragma once

#include <memory>

#include "app/AppEnvironment.h"
#include "auth/AuthCoordinator.h"
#include "foundation/PermissionProbe.h"
#include "foundation/TWXError.h"
#include "indicator/IndicatorPort.h"

namespace tellwick {

// What the user is told when something goes wrong, by one rule: the quota's alert, a missing
// permission's alert with its settings pane, otherwise the indicator's error band; an expired or
// dropped sign-in also signs out, once. Confined to the main thread.
class UserAlerts : public std::enable_shared_from_this<UserAlerts> {
  public:
    // `indicator` and `auth` may be absent; both outlive this.
    UserAlerts(AppEnvironment env, IndicatorPort* indicator, std::shared_ptr<AuthCoordinator> auth);

    void surfaceError(const TWXError& error);
    void presentPermissionAlert(Permission permission);
    void presentQuotaExceededAlert();

  private:
    void handleSessionExpired();

    AppEnvironment env_;
    IndicatorPort* indicator_;
    std::shared_ptr<AuthCoordinator> auth_;
    bool sessionExpiryInFlight_ = false;
};

}  // namespace tellwick
