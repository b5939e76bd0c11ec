#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/Alert.h"
#include "app/AppEnvironment.h"
#include "app/AppMenu.h"
#include "app/ComponentFactory.h"
#include "app/InjectionStrategyBox.h"
#include "auth/AuthCoordinator.h"
#include "auth/SupabaseTokenProvider.h"
#include "cleanup/CleanupEvent.h"
#include "cleanup/CleanupStreamWatchdog.h"
#include "corrections/CorrectionObserver.h"
#include "corrections/CorrectionRecorder.h"
#include "foundation/TWXError.h"
#include "foundation/VoicedSessionWiring.h"
#include "hotkey/HotkeyActivation.h"
#include "injector/InjectionOutcome.h"
#include "settings/SettingsCallbacks.h"
#include "store/DictionarySnapper.h"
#include "store/LocalStore.h"

namespace tellwick {

// The application without its windows: owns every component, runs each dictation from the
// hotkey to the inserted text, its log row, the correction observation and the dictionary
// suggestion, and answers the menu and the settings window. Confined to the main thread; every
// callback it hands out holds it weakly. Create it with create(), then launch() once.
class AppCore : public std::enable_shared_from_this<AppCore> {
  public:
    static constexpr double holdThreshold = 0.3;
    static constexpr std::int64_t retentionSeconds = 7'776'000;  // 90 days
    static constexpr std::chrono::hours purgeInterval{24};
    // The longest a cleanup request waits for the frontmost application read at the start.
    static constexpr std::chrono::milliseconds frontmostWait{1000};

    static std::shared_ptr<AppCore> create(AppEnvironment environment);
    explicit AppCore(AppEnvironment environment);  // use create()
    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;

    // Builds every component through the factory, starts the hotkey, opens the store in the
    // background and presents onboarding when a permission is missing.
    void launch(std::shared_ptr<ComponentFactory> factory);

    // The dictation.
    void handleHotkeyEvent(const HotkeyEvent& event);
    void startSession();
    void stopCapture();
    void applyTerminalHeal();
    void applyActivationMode(HotkeyActivationMode mode);
    void handleASREvent(const ASREvent& event);
    void handleAudioError(const TWXError& error);
    // The microphone went away mid-capture; the dictation goes on with what was captured.
    void handleMicrophoneLost(const TWXError& error);
    void surfaceError(const TWXError& error);
    void startCleanup();

    // Corrections and the in-memory dictionary.
    void offerDictionarySuggestion(const std::string& phrase, const std::string& canonical);
    void addSuggestedTerm(const std::string& phrase, const std::string& canonical);
    void reloadDictionary(const LocalStore& store);

    // Alerts, windows and permissions.
    void showSignInWindow();
    void presentPermissionAlert(Permission permission);
    void presentQuotaExceededAlert();
    void openPrivacyPane(std::string_view anchor);
    PermissionState currentPermissionState();

    // The menu and the settings window.
    std::vector<MenuItem> menuItems() const;
    void performMenuAction(MenuAction action);
    void performSignOut();
    void showSettingsWindow();
    // True once the log and the corrections are deleted; false without a store or on failure.
    Deferred<bool> clearCapturedData();
    SettingsCallbacks settingsCallbacks();
    // The store's dictionary for a new settings model; none before the store has opened.
    std::optional<DictionaryRepository> dictionaryRepository() const;
    // Deletes log rows and corrections past the retention period, then schedules the next run a
    // day later. Started when the store opens.
    void purgeExpiredData();
    // Lets the store run what was queued (at most 2 s), flushes the log, then ends the process at
    // once: no component is torn down.
    void quit();
    // Waits, at most 2 s, for the store's queued operations; also used by an end the user did not
    // choose (the X server going away).
    void finishStoreWrites();

    // State the shell and tests read.
    bool sessionActive() const { return sessionActive_; }
    bool hotkeyCapturing() const { return hotkeyCapturing_; }
    const std::vector<std::string>& dictionaryTerms() const { return dictionaryTerms_; }
    const std::vector<DictionaryEntry>& dictionarySnapEntries() const { return dictionarySnapEntries_; }
    AuthCoordinator* authCoordinator() const { return authCoordinator_.get(); }
    const std::optional<LocalStore>& store() const { return store_; }
    HotkeyActivationMode activationMode() const { return activation_.mode(); }

  private:
    struct CleanupTask;

    void authStateChanged(const AuthCoordinator::State& state);
    void updateMenu();
    void checkHotkeyConflictAtLaunch();
    void openStoreAtLaunch();
    void storeOpened(LocalStore store);
    void handleSessionExpired();

    // The session's frontmost application has been read, or will not be: a waiting cleanup starts.
    void frontmostSettled();
    void consumeCleanupStream(const std::shared_ptr<CleanupTask>& task,
                              std::shared_ptr<Channel<CleanupEvent>::Receiver> stream);
    void cleanupEventArrived(const std::shared_ptr<CleanupTask>& task, std::optional<CleanupEvent> event);
    void drainCleanupTask(const std::shared_ptr<CleanupTask>& task);
    void handleCleanupEvent(const std::shared_ptr<CleanupTask>& task, CleanupEvent event);
    void finishCleanupTask(const std::shared_ptr<CleanupTask>& task);
    void armCleanupDeadline(bool hadFirstToken, std::int64_t afterMs);
    void cleanupWatchdogFired(bool hadFirstToken, std::int64_t afterMs);
    void injectCleanedText(const std::shared_ptr<CleanupTask>& task, std::string text);
    void injectionReturned(const std::shared_ptr<CleanupTask>& task, const std::string& text,
                           const InjectionOutcome& outcome, std::int64_t returnedAt);
    void startCorrectionObservation(const std::string& dictationID, const std::string& inserted);
    void wipeLocalData();

    bool retainsTranscripts() const;
    std::int64_t nowSeconds() const;

    AppEnvironment env_;
    std::shared_ptr<ComponentFactory> factory_;

    // Components, each absent until launch made it.
    std::unique_ptr<StatusMenu> statusMenu_;
    std::unique_ptr<IndicatorPort> indicator_;
    std::unique_ptr<UpdateCommand> updater_;
    std::shared_ptr<SupabaseTokenProvider> authProvider_;
    std::shared_ptr<AuthCoordinator> authCoordinator_;
    Subscription authSubscription_;
    std::shared_ptr<SpeechRecognizer> asr_;
    std::shared_ptr<VoicedSessionWiring> voicedWiring_;
    std::shared_ptr<CleanupClient> cleanup_;
    std::shared_ptr<AXValueReading> valueReader_;
    std::shared_ptr<Injector> injector_;
    std::shared_ptr<InjectionStrategyBox> injectionStrategy_ = std::make_shared<InjectionStrategyBox>();
    std::unique_ptr<AudioCapture> audio_;
    std::unique_ptr<HotkeySource> hotkey_;
    std::optional<LocalStore> store_;
    std::shared_ptr<CorrectionObserver> correctionObserver_;
    std::shared_ptr<CorrectionRecorder> correctionRecorder_;

    // The dictation.
    HotkeyActivation activation_;
    bool indicatorShowsTranscript_;
    std::int64_t chunkCount_ = 0;
    std::int64_t byteCount_ = 0;
    bool sessionActive_ = false;
    bool hotkeyCapturing_ = false;
    std::uint64_t recognitionSession_ = 0;
    std::uint64_t sessionSerial_ = 0;
    std::vector<std::string> finalSegments_;
    std::optional<std::string> sessionRawTranscript_;
    std::vector<std::string> segmentLanguages_;
    std::optional<std::string> sessionBundleID_;
    bool sessionBundlePending_ = false;
    bool cleanupAwaitsFrontmost_ = false;
    std::optional<TaskHandle> frontmostDeadline_;
    std::shared_ptr<CleanupTask> cleanupTask_;
    std::optional<TaskHandle> cleanupDeadline_;
    bool cleanupStalled_ = false;
    std::int64_t cleanupGeneration_ = 0;
    std::optional<std::stop_source> correctionTask_;
    bool sessionExpiryInFlight_ = false;
    const CleanupStreamWatchdog watchdog_{8000, 20000};

    // The in-memory dictionary.
    std::vector<std::string> dictionaryTerms_;
    std::vector<DictionaryEntry> dictionarySnapEntries_;
    std::shared_ptr<const DictionarySnapper> dictionarySnapper_;

    std::optional<TaskHandle> purgeTimer_;
};

}  // namespace tellwick
