#include "app/qt/AppShell.h"

#include <QWidget>
#include <cstdlib>

#include "app/qt/DesktopParts.h"
#include "app/qt/LinuxComponentFactory.h"
#include "app/qt/MenuShortcuts.h"
#include "app/qt/ShellRelauncher.h"
#include "foundation/Clock.h"
#include "foundation/JsonFileDefaultsStore.h"
#include "foundation/ServiceFile.h"
#include "onboarding/qt/OnboardingController.h"
#include "onboarding/qt/OnboardingView.h"

namespace tellwick {

AppShell::AppShell(SingleInstance* instance)
    : background_({.threads = 4, .name = "tellwick-jobs"}),
      parts_(
          std::make_unique<DesktopParts>(main_, background_, std::make_shared<ShellRelauncher>(instance))) {
    // The windows reach the core through the shell, which outlives both. Each of them takes the
    // tray menu's keys while it is active.
    const auto menuKeys = [this](QWidget& window) {
        addMenuShortcuts(window, appMenuItems(AuthCoordinator::State::signedOut()),
                         [this](MenuAction action) { core_->performMenuAction(action); });
    };
    windows_ = std::make_unique<QtWindowPresenter>(QtWindowPresenter::Views{
        [this] { return parts_->makeSignInView(core_, [this] { windows_->closeSignInWindow(); }); },
        [this] { return parts_->makeSettingsView(*core_); },
        [this, menuKeys] {
            parts_->presentOnboarding();
            if (QWidget* window = parts_->onboarding().window()) menuKeys(*window);
        },
        menuKeys,
    });
    core_ = AppCore::create(AppEnvironment{main_, background_, standardDefaults(), systemWallClock(),
                                           uuidMaker(), parts_->permissions(), parts_->paneOpener(), alerts_,
                                           *windows_, parts_->suggestions(), exit_});
}

AppShell::~AppShell() = default;

void AppShell::launch() {
    std::weak_ptr<AppCore> weak = core_;
    factory_ = std::make_shared<LinuxComponentFactory>(
        main_, background_,
        ServiceSettings::load(standardDefaults(), std::getenv(ServiceFile::environmentVariable)),
        [weak](MenuAction action) {
            if (auto core = weak.lock()) core->performMenuAction(action);
        });
    core_->launch(factory_);
}

void AppShell::anotherStart() {
    core_->whenSessionKnown([this] { frontWindowForAnotherStart(); });
}

void AppShell::frontWindowForAnotherStart() {
    // One window, in front, the one the user needs next. Nothing dictates without an account, so
    // sign-in comes first (also while a code is awaited); then the permissions still missing, if
    // their window is still open; otherwise Settings. The windows already open stay as they are.
    auto* coordinator = core_->authCoordinator();
    if (coordinator && coordinator->state().get().kind != AuthCoordinator::State::Case::signedIn) {
        core_->showSignInWindow();
        return;
    }
    if (const QWidget* onboarding = parts_->onboarding().window(); onboarding && onboarding->isVisible()) {
        windows_->presentOnboarding();
        return;
    }
    core_->showSettingsWindow();
}

}  // namespace tellwick
