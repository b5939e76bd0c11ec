/*
 * Builds the desktop's permission probe, privacy pane opener, onboarding controller and suggestion
 * presenter once, in the constructor, and makes fresh sign-in and settings views each time one is
 * asked for. The probe and the accessibility enabler are shared: the probe feeds both the core and
 * every settings model, and the enabler goes to both the pane opener and onboarding. When a
 * permission button's action finishes, the pane opener calls back here, and the last settings
 * model built and the onboarding model both read their permissions again.
 */
#include "app/qt/DesktopParts.h"

#include <cstdlib>

#include "app/AppCore.h"
#include "foundation/Clock.h"
#include "foundation/JsonFileDefaultsStore.h"
#include "onboarding/Ticker.h"
#include "onboarding/qt/OnboardingController.h"
#include "permissions/linux/LinuxPermissionProbe.h"
#include "permissions/linux/LinuxPrivacyPaneOpener.h"
#include "permissions/linux/SessionBusAccessibilityEnabler.h"
#include "permissions/linux/SpawnProgramLauncher.h"
#include "permissions/qt/QtPermissionPrompts.h"
#include "settings/SettingsDictionary.h"
#include "settings/SettingsModel.h"
#include "settings/qt/SettingsView.h"
#include "signin/qt/SignInView.h"
#include "suggestion/qt/SuggestionController.h"
#include "suggestion/qt/SuggestionPanel.h"

namespace tellwick {
namespace {

// Adapts the core's SuggestionPresenter to the Qt SuggestionController by turning both strings
// into QString (read as UTF-8) and passing the add callback on unchanged.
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

// When the core has no dictionary repository yet, the model gets a null dictionary. The wall clock
// is read again on each call of the timestamp lambda and cast to a 64-bit count.
std::shared_ptr<SettingsModel> makeSettingsModel(AppCore& core, MainExecutor& main,
                                                 BackgroundRunner& background,
                                                 std::shared_ptr<PermissionProbe> probe) {
    const auto repository = core.dictionaryRepository();
    const WallClock wall = systemWallClock();
    auto callbacks = core.settingsCallbacks();
    // The reading holds the probe, not the core: a worker must never be the one to end the core.
    callbacks.permissionSnapshot = [probe = std::move(probe)] { return probe->current(); };
    return SettingsModel::create(
        repository ? repositoryDictionary(*repository) : nullptr, standardDefaults(), uuidMaker(),
        [wall] { return static_cast<std::int64_t>(wall()); }, std::move(callbacks), main, background);
}

// The ticker is built in the initializer list so that `*ticker_` is ready before the onboarding
// controller takes it. A missing XDG_CURRENT_DESKTOP reaches the pane opener as an empty string.
DesktopParts::DesktopParts(MainExecutor& main, BackgroundRunner& background,
                           std::shared_ptr<Relauncher> relauncher)
    : main_(main), background_(background), ticker_(std::make_unique<MainExecutorTicker>(main)) {
    auto enabler = std::make_shared<SessionBusAccessibilityEnabler>();
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    probe_ = std::make_shared<LinuxPermissionProbe>();
    // After a permission button's action, whatever shows the permissions reads them again.
    panes_ = std::make_shared<LinuxPrivacyPaneOpener>(
        LinuxPrivacyPaneOpener::Services{std::make_shared<SpawnProgramLauncher>(), enabler,
                                         std::make_shared<QtPermissionPrompts>(), background, main},
        desktop ? desktop : "", [this] {
            // The pointer is weak, so a settings window already closed keeps no model alive, and
            // the lock simply fails.
            if (auto settings = settingsModel_.lock()) settings->refreshPermissions();
            // `onboarding_` is assigned only after the pane opener exists, so this check covers a
            // callback that arrives before that.
            if (onboarding_ && onboarding_->model()) onboarding_->model()->refresh();
        });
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
    // Every call builds a new model and replaces the weak reference, so only the newest settings
    // window gets permission refreshes.
    auto model = makeSettingsModel(core, main_, background_, probe_);
    settingsModel_ = model;
    return std::make_unique<SettingsView>(std::move(model));
}

void DesktopParts::presentOnboarding() {
    onboarding_->present();
}

}  // namespace tellwick
