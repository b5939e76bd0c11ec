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
#include "app/HeldAudio.h"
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
    // Waits, at most 2 s on the factory's quit clock, for the store's queued operations, logs what
    // the end cuts short (an import under way), then lets the factory hand on what must outlive
    // the process (the clipboard); also run by an end the user did not choose.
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
    void refuseSignedOut();
    // The sign-in state is known: a dictation begun before it goes on to recognition, or ends
    // unsent as a refused press.
    void signInKnown(bool signedIn);
    // The dictation that waited for the sign-in state ends before it was known; what it held is dropped.
    void stopAwaitingSignIn();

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
    // From launch until the sign-in state is first known (the stored session read, however long a
    // keyring takes): a press then starts capturing instead of being refused as signed out.
    bool restoringSession_ = false;
    // The current dictation began while restoringSession_: its audio is held until the state is known.
    bool awaitingSignIn_ = false;
    const std::shared_ptr<HeldAudio> heldAudio_ = std::make_shared<HeldAudio>();
    HotkeyActivation activation_;
    bool indicatorShowsTranscript_;
    bool sessionActive_ = false;
    bool hotkeyCapturing_ = false;
    // The current dictation; replacing it leaves the last one's late results nowhere to land.
    std::unique_ptr<Dictation> dictation_;
    // Dictionary imports begun in a settings window, for the quit to say what it cut short.
    std::vector<std::weak_ptr<const ImportProgress>> imports_;
};

}  // namespace tellwick
