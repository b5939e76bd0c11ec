/*
 * Builds the status menu's rows from the sign-in state: only the account row changes with the
 * state, and the title, settings, updates and quit rows are fixed.
 */
#include "app/AppMenu.h"

namespace tellwick {

MenuItem accountMenuItem(const AuthCoordinator::State& state) {
    using Case = AuthCoordinator::State::Case;
    // signedOut breaks out to the shared return below, so the Sign In row is both its answer and
    // the result for any kind the switch does not return on.
    switch (state.kind) {
        case Case::signedIn:
            return {"Sign Out (" + state.email + ")", MenuAction::signOut, true};
        case Case::codeSent:
            // While a code is pending, the row still carries signIn, so choosing it goes back to
            // signing in.
            return {"Signing in…", MenuAction::signIn, true};
        case Case::signedOut:
            break;
    }
    return {"Sign In…", MenuAction::signIn, true};
}

std::vector<MenuItem> appMenuItems(const AuthCoordinator::State& state) {
    // The designated initializer leaves every other field at its default (empty title, action
    // none, disabled); the one value serves as both dividers.
    const MenuItem separator{.separator = true};
    return {
        {"Tellwick", MenuAction::none, false},
        accountMenuItem(state),
        separator,
        {"Settings…", MenuAction::settings, true, false, "Ctrl+,"},
        {"Check for Updates…", MenuAction::checkForUpdates, true},
        separator,
        {"Quit", MenuAction::quit, true, false, "Ctrl+Q"},
    };
}

}  // namespace tellwick
