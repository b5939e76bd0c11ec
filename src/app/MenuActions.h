#pragma once

#include <memory>
#include <vector>

#include "app/AppComponents.h"
#include "app/AppEnvironment.h"
#include "app/AppMenu.h"
#include "app/QuitSequence.h"
#include "app/SignOutConfirmation.h"

namespace tellwick {

// The status menu: its rows kept to the sign-in state, and each command it gives carried out.
// Sign Out asks first when there is local data to lose. Confined to the main thread; the question
// holds it weakly.
class MenuActions : public std::enable_shared_from_this<MenuActions> {
  public:
    // `env`, `components` and `quit` outlive this.
    MenuActions(AppEnvironment& env, const AppComponents& components, QuitSequence& quit);
    MenuActions(const MenuActions&) = delete;
    MenuActions& operator=(const MenuActions&) = delete;

    // Shows the rows for the sign-in state as it is now.
    void updateMenu();
    void performMenuAction(MenuAction action);
    // Signs out without asking.
    void performSignOut();

  private:
    std::vector<MenuItem> menuItems() const;

    AppEnvironment& env_;
    const AppComponents& components_;
    QuitSequence& quit_;
    const std::shared_ptr<SignOutConfirmation> signOutConfirmation_;
};

}  // namespace tellwick
