#include "app/MenuActions.h"

namespace tellwick {

MenuActions::MenuActions(AppEnvironment& env, const AppComponents& components, QuitSequence& quit)
    : env_(env),
      components_(components),
      quit_(quit),
      signOutConfirmation_(std::make_shared<SignOutConfirmation>(env_.main, env_.alerts)) {}

std::vector<MenuItem> MenuActions::menuItems() const {
    return appMenuItems(components_.authCoordinator ? components_.authCoordinator->state().get()
                                                    : AuthCoordinator::State::signedOut());
}

void MenuActions::updateMenu() {
    if (components_.statusMenu) components_.statusMenu->setItems(menuItems());
}

void MenuActions::performMenuAction(MenuAction action) {
    switch (action) {
        case MenuAction::signIn:
            env_.windows.showSignInWindow();
            break;
        case MenuAction::signOut:
            // Asks first when the wipe would remove the user's dictionary or history.
            signOutConfirmation_->request(components_.store, [weak = weak_from_this()] {
                if (auto self = weak.lock()) self->performSignOut();
            });
            break;
        case MenuAction::settings:
            env_.windows.showSettingsWindow();
            break;
        case MenuAction::checkForUpdates:
            if (components_.updater) components_.updater->checkForUpdates();
            break;
        case MenuAction::quit:
            quit_.quit();
            break;
        case MenuAction::none:
            break;
    }
}

void MenuActions::performSignOut() {
    if (!components_.authCoordinator) return;
    // The wipe starts with the sign-out, not after the service answered: quitting meanwhile must
    // not leave the previous user's data behind.
    components_.housekeeping->wipeLocalData();
    components_.authCoordinator->signOut();
}

}  // namespace tellwick
