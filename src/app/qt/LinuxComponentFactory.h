#pragma once

#include <functional>
#include <memory>

#include "app/ComponentFactory.h"
#include "app/qt/ServiceSettings.h"
#include "foundation/BackgroundRunner.h"
#include "foundation/MainExecutor.h"

namespace tellwick {

class SystemAXValueReader;
class SystemPasteSelection;
class TrayMenu;

// The real components of this desktop: the tray menu and the Qt indicator panel, the service
// clients on libcurl and Boost.Beast with the trust the settings name, the Secret Service, the
// AT-SPI and XTest injection chain, PulseAudio, the XInput2 key tap and the SQLite store.
class LinuxComponentFactory final : public ComponentFactory {
  public:
    using MenuHandler = std::function<void(MenuAction)>;

    // `main` and `background` outlive every component. `onMenuAction` receives the tray menu's
    // commands.
    LinuxComponentFactory(MainExecutor& main, BackgroundRunner& background, ServiceSettings services,
                          MenuHandler onMenuAction);
    ~LinuxComponentFactory() override;

    std::unique_ptr<StatusMenu> makeStatusMenu() override;
    std::unique_ptr<IndicatorPort> makeIndicator() override;
    std::unique_ptr<UpdateCommand> makeUpdater() override;
    std::shared_ptr<SupabaseAuthAPI> makeAuthAPI() override;
    std::shared_ptr<SessionStorage> makeSessionStorage() override;
    std::unique_ptr<SpeechRecognizer> makeRecognizer(AccessTokenProvider& tokens,
                                                     std::function<void(ASREvent)> onEvent) override;
    std::shared_ptr<CleanupClient> makeCleanupClient(AccessTokenProvider& tokens) override;
    std::shared_ptr<AXValueReading> valueReader() override;
    std::shared_ptr<Injector> makeInjector(std::function<void(const InjectionReport&)> report) override;
    std::unique_ptr<AudioCapture> makeAudio(AudioCaptureEngine::Callbacks callbacks) override;
    std::unique_ptr<HotkeySource> makeHotkey(ModifierHotkey hotkey,
                                             std::function<void(const HotkeyEvent&)> handler) override;
    std::shared_ptr<Sleeper> sleeper() override;
    LocalStore openStore() override;
    // The clipboard goes to the desktop's clipboard manager.
    void finishBeforeEnd() override;

    // The tray menu once made (for the shell's tests and screenshots).
    TrayMenu* trayMenu() const { return tray_; }

  private:
    std::shared_ptr<SystemAXValueReader> reader();

    MainExecutor& main_;
    BackgroundRunner& background_;
    ServiceSettings services_;
    MenuHandler onMenuAction_;
    std::shared_ptr<SystemAXValueReader> reader_;
    std::shared_ptr<SystemPasteSelection> clipboard_;
    std::shared_ptr<Sleeper> sleeper_;
    TrayMenu* tray_ = nullptr;
};

}  // namespace tellwick
