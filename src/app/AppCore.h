#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Alert.h"
#include "app/AppEnvironment.h"
#include "app/AppMenu.h"
#include "app/ComponentFactory.h"
#include "app/CorrectionLoop.h"
#include "app/Dictation.h"
#include "app/DictionaryCache.h"
#include "app/Housekeeping.h"
#include "app/InjectionStrategyBox.h"
#include "app/SignOutConfirmation.h"
#include "app/UserAlerts.h"
#include "auth/AuthCoordinator.h"
#include "auth/SupabaseTokenProvider.h"
#include "foundation/MainThreadHop.h"
#include "foundation/TWXError.h"
#include "foundation/VoicedSessionWiring.h"
#include "hotkey/HotkeyActivation.h"
#include "settings/SettingsCallbacks.h"
#include "store/LocalStore.h"

namespace tellwick {

// The application without its windows: builds every component at launch and routes what happens
// to the part that owns it. The hotkey starts and stops capture; each start makes a new
// `Dictation`, which runs the rest from the words to the inserted text and its log row; the
// correction loop, the in-memory dictionary and the store's housekeeping are parts of their own.
// Answers the menu and the settings window. Confined to the main thread; every callback it hands
// out holds it weakly. Create it with create(), then launch() once.
class AppCore : public std::enable_shared_from_this<AppCore> {
  public:
    static constexpr double holdThreshold = 0.3;
    // The longest a hotkey press waits for the stored session to be read at launch.
    static constexpr std::chrono::milliseconds restoreWait{2000};

    static std::shared_ptr<AppCore> create(AppEnvironment environment);
    explicit AppCore(AppEnvironment environment);  // use create()
    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;

    // Builds every component through the factory, starts the hotkey, opens the store in the
    // background and presents onboarding when a permission is missing.
    void launch(std::shared_ptr<ComponentFactory> factory);

    // The session: capture from the hotkey, recognition, and the end of either.
    void handleHotkeyEvent(const HotkeyEvent& event);
    void startSession();
    void stopCapture();
    void applyTerminalHeal();
    void applyActivationMode(HotkeyActivationMode mode);
    void handleASREvent(const ASREvent& event);
    void handleAudioError(const TWXError& error);
    // The microphone went away mid-capture; the dictation goes on with what was captured.
    void handleMicrophoneLost(const TWXError& error);

    // Windows and permissions.
    void showSignInWindow();
    void openPrivacyPane(std::string_view anchor);
    PermissionState currentPermissionState();

    // The menu and the settings window.
    std::vector<MenuItem> menuItems() const;
    // Sign Out from the menu asks first when there is local data to lose; performSignOut does not.
    void performMenuAction(MenuAction action);
    void performSignOut();
    void showSettingsWindow();
    SettingsCallbacks settingsCallbacks();
    // The store's dictionary for a new settings model; none before the store has opened.
    std::optional<DictionaryRepository> dictionaryRepository() const;
    // Finishes what must not be lost (finishBeforeEnd), flushes the log, then ends the process at
    // once: no component is torn down.
    void quit();
    // Waits, at most 2 s, for the store's queued operations, then lets the factory hand on what
    // must outlive the process (the clipboard); also run by an end the user did not choose.
    void finishBeforeEnd();

    // The parts, and state the shell and tests read.
    CorrectionLoop& corrections() const { return *corrections_; }
    UserAlerts& alerts() const { return *alerts_; }  // after launch
    Housekeeping& housekeeping() const { return *housekeeping_; }
    const DictionaryCache& dictionary() const { return *dictionary_; }
    bool sessionActive() const { return sessionActive_; }
    bool hotkeyCapturing() const { return hotkeyCapturing_; }
    const std::vector<std::string>& dictionaryTerms() const { return dictionary_->terms(); }
    const std::vector<DictionaryEntry>& dictionarySnapEntries() const { return dictionary_->snapEntries(); }
    AuthCoordinator* authCoordinator() const { return authCoordinator_.get(); }
    const std::optional<LocalStore>& store() const { return store_; }
    HotkeyActivationMode activationMode() const { return activation_.mode(); }

  private:
    void finishStoreWrites();
    void authStateChanged(const AuthCoordinator::State& state);
    void updateMenu();
    void checkHotkeyConflictAtLaunch();
    void openStoreAtLaunch();
    void storeOpened(LocalStore store);
    void reloadDictionarySoon();
    // Key events that came while the stored session was still being read, for when it is known.
    void holdKey(const HotkeyEvent& event);
    void releaseHeldKeys();

    AppEnvironment env_;
    std::shared_ptr<ComponentFactory> factory_;

    // Components, each absent until launch made it.
    std::unique_ptr<StatusMenu> statusMenu_;
    std::unique_ptr<IndicatorPort> indicator_;
    std::unique_ptr<UpdateCommand> updater_;
    std::shared_ptr<SupabaseTokenProvider> authProvider_;
    std::shared_ptr<AuthCoordinator> authCoordinator_;
    std::shared_ptr<SpeechRecognizer> asr_;
    std::shared_ptr<VoicedSessionWiring> voicedWiring_;
    std::shared_ptr<CleanupClient> cleanup_;
    std::shared_ptr<AXValueReading> valueReader_;
    std::shared_ptr<Injector> injector_;
    std::shared_ptr<InjectionStrategyBox> injectionStrategy_ = std::make_shared<InjectionStrategyBox>();
    std::unique_ptr<AudioCapture> audio_;
    std::unique_ptr<HotkeySource> hotkey_;
    std::optional<LocalStore> store_;

    // The parts beside the dictation.
    std::shared_ptr<DictionaryCache> dictionary_;
    std::shared_ptr<CorrectionLoop> corrections_;
    std::shared_ptr<Housekeeping> housekeeping_;
    std::shared_ptr<SignOutConfirmation> signOutConfirmation_;
    std::shared_ptr<UserAlerts> alerts_;

    // The session.
    // From launch until the sign-in state is first known: a press then waits for it instead of
    // being refused as signed out.
    bool restoringSession_ = false;
    std::vector<HotkeyEvent> heldKeys_;
    std::optional<TaskHandle> heldKeysDeadline_;
    HotkeyActivation activation_;
    bool indicatorShowsTranscript_;
    bool sessionActive_ = false;
    bool hotkeyCapturing_ = false;
    // The current dictation; replacing it leaves the last one's late results nowhere to land.
    std::unique_ptr<Dictation> dictation_;
};

}  // namespace tellwick
