#include "app/qt/DesktopParts.h"

#include <QLabel>
#include <cstdlib>
#include <future>

#include "app/AppCore.h"
#include "foundation/Clock.h"
#include "foundation/JsonFileDefaultsStore.h"
#include "permissions/LinuxPermissionProbe.h"
#include "permissions/LinuxPrivacyPaneOpener.h"
#include "permissions/SessionBusAccessibilityEnabler.h"
#include "permissions/SpawnProgramLauncher.h"
#include "settings/SettingsDictionary.h"
#include "settings/SettingsModel.h"
#include "settings/qt/SettingsView.h"

namespace tellwick {
namespace {

// Interim parts until the sign-in, onboarding and suggestion views join the shell.
class InterimSuggestions final : public SuggestionPresenter {
  public:
    void show(const std::string&, const std::string&, std::function<void()>) override {}
    void dismiss() override {}
};

class InterimParts final : public DesktopParts {
  public:
    InterimParts(MainExecutor& main, BackgroundRunner& background) : main_(main), background_(background) {
        permissions = std::make_unique<LinuxPermissionProbe>();
        const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
        paneOpener = std::make_unique<LinuxPrivacyPaneOpener>(
            std::make_shared<SpawnProgramLauncher>(), std::make_shared<SessionBusAccessibilityEnabler>(),
            background, desktop ? desktop : "");
        suggestions = std::make_unique<InterimSuggestions>();
    }
    std::unique_ptr<QWidget> makeSignInView(AppCore&) override {
        return std::make_unique<QLabel>(QStringLiteral("Sign in"));
    }
    std::unique_ptr<QWidget> makeSettingsView(AppCore& core) override {
        return std::make_unique<SettingsView>(makeSettingsModel(core, main_, background_));
    }
    void presentOnboarding(AppCore&) override {}

  private:
    MainExecutor& main_;
    BackgroundRunner& background_;
};

}  // namespace

std::shared_ptr<SettingsModel> makeSettingsModel(AppCore& core, MainExecutor& main,
                                                 BackgroundRunner& background) {
    auto app = core.settingsCallbacks();
    SettingsModel::Callbacks callbacks;
    callbacks.onHotkeyChange = app.onHotkeyChange;
    callbacks.onActivationModeChange = app.onActivationModeChange;
    callbacks.onDictionaryChange = app.onDictionaryChange;
    callbacks.onClearCapturedData = [clear = app.onClearCapturedData] {
        auto answer = std::make_shared<std::promise<bool>>();
        auto cleared = answer->get_future();
        clear([answer](bool done) { answer->set_value(done); });
        return cleared;
    };
    callbacks.permissionSnapshot = app.permissionSnapshot;
    callbacks.onOpenPermissionPane = [open = app.onOpenPermissionPane](std::string_view anchor) {
        open(std::string(anchor));
    };
    callbacks.onIndicatorPrefsChange = app.onIndicatorPrefsChange;

    const auto repository = core.dictionaryRepository();
    const WallClock wall = systemWallClock();
    return SettingsModel::create(
        repository ? repositoryDictionary(*repository) : nullptr, standardDefaults(), uuidMaker(),
        [wall] { return static_cast<std::int64_t>(wall()); }, std::move(callbacks), main, background);
}

std::unique_ptr<DesktopParts> DesktopParts::make(MainExecutor& main, BackgroundRunner& background) {
    return std::make_unique<InterimParts>(main, background);
}

}  // namespace tellwick
