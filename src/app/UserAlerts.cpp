/*
 * Turns errors into what the user sees: a quota error opens an alert, other errors show in the
 * indicator, and an expired or unauthenticated session also starts a sign-out. That sign-out is
 * posted to the main loop and guarded by sessionExpiryInFlight_, so overlapping expiries end the
 * session only once. The first button of a permission alert opens that permission's settings pane.
 */
#include "app/UserAlerts.h"

#include <utility>

#include "app/Alert.h"
#include "foundation/MainThreadHop.h"

namespace tellwick {

UserAlerts::UserAlerts(AppEnvironment env, IndicatorPort* indicator, std::shared_ptr<AuthCoordinator> auth)
    : env_(std::move(env)), indicator_(indicator), auth_(std::move(auth)) {}

void UserAlerts::surfaceError(const TWXError& error) {
    // A quota error shows the alert instead of the indicator's error band.
    if (error.code == TWXError::Code::quotaExceeded) {
        presentQuotaExceededAlert();
        return;
    }
    if (indicator_) indicator_->show(IndicatorState::error(error.userMessage));
    // A session the token provider dropped (notAuthenticated) ends like an expired one, so the
    // app never looks signed in without being so.
    if (error.code == TWXError::Code::sessionExpired || error.code == TWXError::Code::notAuthenticated) {
        // The posted step runs on a later turn of the main loop, and is dropped if this object is
        // gone by then.
        postIfAlive(env_.main, weak_from_this(), [](UserAlerts& self) { self.handleSessionExpired(); });
    }
}

void UserAlerts::handleSessionExpired() {
    // Further expiries are ignored while one is being handled; the flag is cleared only when
    // auth's completion callback runs.
    if (!auth_ || sessionExpiryInFlight_) return;
    // Already signed out: there is no session to end, so only the sign-in window is shown.
    if (!auth_->isSignedIn()) {
        env_.windows.showSignInWindow();
        return;
    }
    sessionExpiryInFlight_ = true;
    std::weak_ptr<UserAlerts> weak = weak_from_this();
    auth_->handleSessionExpired([weak] {
        if (auto self = weak.lock()) {
            self->sessionExpiryInFlight_ = false;
            self->env_.windows.showSignInWindow();
        }
    });
}

void UserAlerts::presentPermissionAlert(Permission permission) {
    if (indicator_) indicator_->show(IndicatorState::hidden());
    const Alert alert = permissionAlert(permission);
    std::weak_ptr<UserAlerts> weak = weak_from_this();
    // The anchor is copied out of the alert before it is presented; only button 0 opens the pane.
    env_.alerts.present(alert, [weak, anchor = *alert.anchor](std::size_t button) {
        if (button != 0) return;
        if (auto self = weak.lock()) self->env_.paneOpener.open(anchor);
    });
}

void UserAlerts::presentQuotaExceededAlert() {
    if (indicator_) indicator_->show(IndicatorState::hidden());
    // The quota alert's answer changes nothing.
    env_.alerts.present(quotaExceededAlert(), [](std::size_t) {});
}

}  // namespace tellwick
