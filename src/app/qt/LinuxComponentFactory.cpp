/*
 * Builds each component the core asks for from this desktop's libraries. When the service settings
 * carry a problem, the auth, recognizer and cleanup makers return Refusing objects carrying that
 * problem, and the endpoints are read only once that check has passed. One accessibility value
 * reader, made on first need, and one sleeper are shared across the value reader, the injection
 * chain and the paste selection. The paste selection and a raw pointer to the tray are kept, so
 * the clipboard can be stopped at the end and the tray reached afterwards.
 */
#include "app/qt/LinuxComponentFactory.h"

#include <QMessageBox>

#include "app/qt/AppIcon.h"
#include "app/qt/QtStatusMenu.h"
#include "app/qt/RefusingServices.h"
#include "app/qt/TrayMenu.h"
#include "audio/LinuxMicrophoneAuthorizer.h"
#include "audio/linux/PulseAudioInput.h"
#include "auth/linux/CurlSupabaseAuthAPI.h"
#include "auth/linux/SecretServiceSessionStorage.h"
#include "cleanup/linux/CurlCleanupClient.h"
#include "foundation/Clock.h"
#include "hotkey/HotkeyManager.h"
#include "hotkey/linux/LinuxWakeNotifier.h"
#include "hotkey/linux/X11KeyboardTapPlatform.h"
#include "indicator/IndicatorController.h"
#include "indicator/qt/QtIndicatorPanel.h"
#include "indicator/qt/QtIndicatorScreens.h"
#include "injector/ChainOrchestrator.h"
#include "injector/StrategyOverrides.h"
#include "injector/linux/SystemAXValueReader.h"
#include "injector/linux/SystemAccessibilityAuthorizer.h"
#include "injector/linux/SystemStrategies.h"
#include "injector/linux/X11InputCatchUp.h"
#include "injector/linux/X11KeyboardGrabCheck.h"
#include "net/linux/CurlHttpTransport.h"
#include "recognition/ProxyWebSocketASR.h"
#include "recognition/linux/BeastWebSocketConnector.h"
#include "update/linux/BuildUpdateChecker.h"
#include "update/qt/Updater.h"

namespace tellwick {

// The sleeper is made once here, so sleeper() and every injection chain share the same one.
LinuxComponentFactory::LinuxComponentFactory(MainExecutor& main, BackgroundRunner& background,
                                             ServiceSettings services, MenuHandler onMenuAction)
    : main_(main),
      background_(background),
      services_(std::move(services)),
      onMenuAction_(std::move(onMenuAction)),
      sleeper_(std::make_shared<SystemSleeper>()) {}

LinuxComponentFactory::~LinuxComponentFactory() = default;

// `tray_` is a non-owning pointer into the tray that the returned status menu now owns.
std::unique_ptr<StatusMenu> LinuxComponentFactory::makeStatusMenu() {
    auto tray = std::make_unique<TrayMenu>(appIcon(), QStringLiteral("Tellwick"));
    tray_ = tray.get();
    return std::make_unique<QtStatusMenu>(std::move(tray), onMenuAction_);
}

// The controller is given a maker rather than a panel, and builds each QtIndicatorPanel itself
// over the model it passes.
std::unique_ptr<IndicatorPort> LinuxComponentFactory::makeIndicator() {
    return std::make_unique<IndicatorController>(
        [](IndicatorModel& model) { return std::make_unique<QtIndicatorPanel>(model); },
        std::make_unique<QtIndicatorScreens>(), main_);
}

namespace {

class QtUpdateCommand final : public UpdateCommand {
  public:
    // The checker is given the build's version and checkout folder as UTF-8 QStrings.
    QtUpdateCommand(BackgroundRunner& background, MainExecutor& main)
        : updater_(makeBuildUpdateChecker(),
                   {QString::fromUtf8(tellwickVersion()), QString::fromUtf8(tellwickCheckoutFolder())},
                   background, main) {}
    void checkForUpdates() override { updater_.checkForUpdates(); }

  private:
    Updater updater_;
};

}  // namespace

std::unique_ptr<UpdateCommand> LinuxComponentFactory::makeUpdater() {
    return std::make_unique<QtUpdateCommand>(background_, main_);
}

std::shared_ptr<SupabaseAuthAPI> LinuxComponentFactory::makeAuthAPI() {
    // The problem check comes first because `endpoints` is dereferenced only on the paths below
    // it.
    if (services_.problem) return std::make_shared<RefusingAuthAPI>(*services_.problem);
    // Each auth API gets its own libcurl transport built with the trust from the settings.
    return std::make_shared<CurlSupabaseAuthAPI>(
        std::make_shared<CurlHttpTransport>(services_.trust), systemWallClock(),
        CurlSupabaseAuthAPI::Options{.baseURL = services_.endpoints->authBaseURL,
                                     .apiKey = services_.endpoints->authPublishableKey});
}

std::shared_ptr<SessionStorage> LinuxComponentFactory::makeSessionStorage() {
    // The session is stored in the Secret Service under these fixed names.
    return std::make_shared<SecretServiceSessionStorage>("com.tellwick.Tellwick.auth", "session");
}

std::unique_ptr<SpeechRecognizer> LinuxComponentFactory::makeRecognizer(
    AccessTokenProvider& tokens, std::function<void(ASREvent)> onEvent) {
    if (services_.problem)
        return std::make_unique<RefusingSpeechRecognizer>(*services_.problem, std::move(onEvent));
    // The WebSocket connector uses the same trust setting as the HTTP clients.
    BeastWebSocketConnector::Options options;
    options.trust = services_.trust;
    return std::make_unique<ProxyWebSocketASR>(services_.endpoints->asrStreamURL, tokens,
                                               std::make_shared<BeastWebSocketConnector>(options),
                                               ProxyWebSocketASR::Callbacks{std::move(onEvent)});
}

std::shared_ptr<CleanupClient> LinuxComponentFactory::makeCleanupClient(AccessTokenProvider& tokens) {
    if (services_.problem) return std::make_shared<RefusingCleanupClient>(*services_.problem);
    return std::make_shared<CurlCleanupClient>(services_.endpoints->cleanupURL, tokens,
                                               std::make_shared<CurlHttpTransport>(services_.trust));
}

// Made lazily on first use and then returned on every later call, so there is one reader per
// factory.
std::shared_ptr<SystemAXValueReader> LinuxComponentFactory::reader() {
    if (!reader_) reader_ = std::make_shared<SystemAXValueReader>();
    return reader_;
}

std::shared_ptr<AXValueReading> LinuxComponentFactory::valueReader() {
    return reader();
}

std::shared_ptr<Injector> LinuxComponentFactory::makeInjector(
    std::function<void(const InjectionReport&)> report) {
    // Each call replaces `clipboard_`, so finishBeforeEnd stops only the paste selection of the
    // newest injector.
    ChainOrchestrator::Options options;
    // Kept to be stopped on the way out, which hands the clipboard on.
    clipboard_ =
        std::make_shared<SystemPasteSelection>([app = reader()] { return app->frontmostBundleID(); });
    options.strategies = defaultStrategies(reader(), sleeper_, clipboard_);
    options.overrides = std::make_shared<NoStrategyOverrides>();
    options.reader = reader();
    options.authorizer = std::make_shared<SystemAccessibilityAuthorizer>();
    options.sleeper = sleeper_;
    options.report = std::move(report);
    options.landing.settleDelay = std::chrono::milliseconds(200);
    options.grabCheck = std::make_shared<X11KeyboardGrabCheck>();
    options.catchUp = std::make_shared<X11InputCatchUp>();
    return std::make_shared<ChainOrchestrator>(std::move(options));
}

// The PulseAudio input is tied to the main executor, and the engine runs on both the main executor
// and the worker pool.
std::unique_ptr<AudioCapture> LinuxComponentFactory::makeAudio(AudioCaptureEngine::Callbacks callbacks) {
    return std::make_unique<AudioCaptureEngine>(
        std::move(callbacks), std::make_shared<PulseAudioInput>(main_),
        std::make_shared<LinuxMicrophoneAuthorizer>(), main_, background_);
}

// The key tap, the wake notifier and the uptime clock are all built fresh for each hotkey source.
std::unique_ptr<HotkeySource> LinuxComponentFactory::makeHotkey(
    ModifierHotkey hotkey, std::function<void(const HotkeyEvent&)> handler) {
    return std::make_unique<HotkeyManager>(hotkey, std::move(handler),
                                           std::make_shared<X11KeyboardTapPlatform>(),
                                           std::make_shared<LinuxWakeNotifier>(), systemUptimeClock());
}

std::shared_ptr<Sleeper> LinuxComponentFactory::sleeper() {
    return sleeper_;
}

// Does nothing if makeInjector was never called.
void LinuxComponentFactory::finishBeforeEnd() {
    if (clipboard_) clipboard_->stop();
}

// Each call opens the store again at its default path.
LocalStore LinuxComponentFactory::openStore() {
    return LocalStore::open(LocalStore::defaultPath());
}

}  // namespace tellwick
