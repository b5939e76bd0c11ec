#pragma once

#include <QWidget>
#include <memory>

#include "app/SuggestionPresenter.h"
#include "foundation/BackgroundRunner.h"
#include "foundation/MainExecutor.h"
#include "foundation/PermissionProbe.h"

namespace tellwick {

class AppCore;
class OnboardingController;
class Relauncher;
class SettingsModel;
class SuggestionController;
class Ticker;

// A new settings model from the core's callbacks and its store's dictionary (none before the store
// has opened). Its permission readings, which run on a worker, go to `probe` directly.
std::shared_ptr<SettingsModel> makeSettingsModel(AppCore& core, MainExecutor& main,
                                                 BackgroundRunner& background,
                                                 std::shared_ptr<PermissionProbe> probe);

// The desktop's permission reads, privacy panes, onboarding, suggestion panel and the views of the
// sign-in and settings windows, for the life of the process.
class DesktopParts {
  public:
    DesktopParts(MainExecutor& main, BackgroundRunner& background, std::shared_ptr<Relauncher> relauncher);
    ~DesktopParts();
    DesktopParts(const DesktopParts&) = delete;
    DesktopParts& operator=(const DesktopParts&) = delete;

    PermissionProbe& permissions() { return *probe_; }
    PrivacyPaneOpener& paneOpener() { return *panes_; }
    SuggestionPresenter& suggestions() { return *suggestions_; }

    // The sign-in view over the core's coordinator (which the core keeps for the whole run).
    std::unique_ptr<QWidget> makeSignInView(const std::shared_ptr<AppCore>& core,
                                            std::function<void()> onClose);
    std::unique_ptr<QWidget> makeSettingsView(AppCore& core);
    void presentOnboarding();
    OnboardingController& onboarding() { return *onboarding_; }

  private:
    MainExecutor& main_;
    BackgroundRunner& background_;
    std::shared_ptr<PermissionProbe> probe_;
    std::shared_ptr<PrivacyPaneOpener> panes_;
    std::unique_ptr<Ticker> ticker_;
    std::unique_ptr<OnboardingController> onboarding_;
    std::unique_ptr<SuggestionPresenter> suggestions_;
    // The model of the settings window last built, whose permission rows a finished permission
    // action brings up to date.
    std::weak_ptr<SettingsModel> settingsModel_;
};

}  // namespace tellwick
