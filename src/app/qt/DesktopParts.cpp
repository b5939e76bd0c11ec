#include "app/qt/DesktopParts.h"

#include <cstdlib>

#include "app/AppCore.h"
#include "foundation/Clock.h"
#include "foundation/JsonFileDefaultsStore.h"
#include "onboarding/Ticker.h"
#include "onboarding/qt/OnboardingController.h"
#include "permissions/LinuxPermissionProbe.h"
#include "permissions/LinuxPrivacyPaneOpener.h"
#include "permissions/SessionBusAccessibilityEnabler.h"
#include "permissions/SpawnProgramLauncher.h"
#include "settings/SettingsDictionary.h"
#include "settings/SettingsModel.h"
#include "settings/qt/SettingsView.h"
#include "signin/qt/SignInView.h"
#include "suggestion/qt/SuggestionController.h"
#include "suggestion/qt/SuggestionPanel.h"

namespace tellwick {
namespace {

class QtSuggestionPresenter final : public SuggestionPresenter {
  public:
    void show(const std::string& phrase, const std::string& canonical, std::function<void()> onAdd) override {
        controller_.show(QString::fromStdString(phrase), QString::fromStdString(canonical), std::move(onAdd));
    }
    void dismiss() override { controller_.dismiss(); }

  private:
    SuggestionController controller_;
};

}  // namespace

std::shared_ptr<SettingsModel> makeSettingsModel(AppCore& core, MainExecutor& main,
                                                 BackgroundRunner& background) {
    const auto repository = core.dictionaryRepository();
    const WallClock wall = systemWallClock();
    return SettingsModel::create(
        repository ? repositoryDictionary(*repository) : nullptr, standardDefaults(), uuidMaker(),
        [wall] { return static_cast<std::int64_t>(wall()); }, core.settingsCallbacks(), main, background);
}

DesktopParts::DesktopParts(MainExecutor& main, BackgroundRunner& background,
                           std::shared_ptr<Relauncher> relauncher)
    : main_(main), background_(background), ticker_(std::make_unique<MainExecutorTicker>(main)) {
    auto enabler = std::make_shared<SessionBusAccessibilityEnabler>();
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    probe_ = std::make_shared<LinuxPermissionProbe>();
    panes_ = std::make_shared<LinuxPrivacyPaneOpener>(std::make_shared<SpawnProgramLauncher>(), enabler,
                                                      background, desktop ? desktop : "");
    onboarding_ = std::make_unique<OnboardingController>(
        OnboardingServices{probe_, panes_, enabler, background, main, *ticker_}, std::move(relauncher));
    suggestions_ = std::make_unique<QtSuggestionPresenter>();
}

DesktopParts::~DesktopParts() = default;

std::unique_ptr<QWidget> DesktopParts::makeSignInView(const std::shared_ptr<AppCore>& core,
                                                      std::function<void()> onClose) {
    // The coordinator lives as long as the core, which the aliasing pointer keeps.
    std::shared_ptr<AuthCoordinator> coordinator(core, core->authCoordinator());
    return std::make_unique<SignInView>(std::move(coordinator), std::move(onClose));
}

std::unique_ptr<QWidget> DesktopParts::makeSettingsView(AppCore& core) {
    return std::make_unique<SettingsView>(makeSettingsModel(core, main_, background_));
}

void DesktopParts::presentOnboarding() {
    onboarding_->present();
}

}  // namespace tellwick
