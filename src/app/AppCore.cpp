#include "app/AppCore.h"

#include <utility>

#include "app/AuthWiring.h"
#include "foundation/AppPreferences.h"
#include "foundation/HotkeyConflictChecker.h"
#include "foundation/Log.h"
#include "foundation/MainThreadHop.h"
#include "foundation/OffMain.h"

namespace tellwick {

using Priority = BackgroundRunner::Priority;

std::shared_ptr<AppCore> AppCore::create(AppEnvironment environment) {
    return std::make_shared<AppCore>(std::move(environment));
}

AppCore::AppCore(AppEnvironment environment)
    : env_(std::move(environment)),
      dictionary_(std::make_shared<DictionaryCache>(env_.main, env_.background)),
      housekeeping_(std::make_shared<Housekeeping>(env_, dictionary_)),
      signOutConfirmation_(std::make_shared<SignOutConfirmation>(env_.main, env_.alerts)),
      activation_(AppPreferences::activationMode(env_.defaults), holdThreshold),
      indicatorShowsTranscript_(AppPreferences::indicatorShowsTranscript(env_.defaults)) {
    // The loop is the core's own part, so it may ask the core: an offer waits out a dictation.
    corrections_ = std::make_shared<CorrectionLoop>(env_, dictionary_, [this] { return sessionActive_; });
}

// ---- Launch

void AppCore::launch(std::shared_ptr<ComponentFactory> factory) {
    factory_ = std::move(factory);
    std::weak_ptr<AppCore> weak = weak_from_this();
    MainExecutor& main = env_.main;

    Log::app().info("Tellwick launched: activationPolicy=accessory (menu-bar agent, no Dock icon)");

    statusMenu_ = factory_->makeStatusMenu();
    updateMenu();
    indicator_ = factory_->makeIndicator();
    updater_ = factory_->makeUpdater();

    auto api = factory_->makeAuthAPI();
    auto storage = factory_->makeSessionStorage();
    authProvider_ = std::make_shared<SupabaseTokenProvider>(api, storage, env_.now,
                                                            SupabaseTokenProvider::Options{.skew = 60});
    authCoordinator_ = makeSignInCoordinator(api, authProvider_, env_.now, main, env_.background);
    authCoordinator_->onStateChange = [weak](const AuthCoordinator::State& state) {
        if (auto self = weak.lock()) self->authStateChanged(state);
    };
    updateMenu();
    alerts_ = std::make_shared<UserAlerts>(env_, indicator_.get(), authCoordinator_);
    restoringSession_ = true;
    postIfAlive(main, weak, [](AppCore& self) { self.authCoordinator_->restore(); });

    asr_ = factory_->makeRecognizer(*authProvider_, [&main, weak](ASREvent event) {
        postIfAlive(main, weak, [event = std::move(event)](AppCore& self) { self.handleASREvent(event); });
    });
    std::weak_ptr<SpeechRecognizer> weakAsr = asr_;
    voicedWiring_ = std::make_shared<VoicedSessionWiring>(
        VoicedSessionWiring::Options{.rmsThreshold = 0.015f, .consecutiveFrames = 2},
        [weakAsr, held = heldAudio_] {
            if (auto asr = weakAsr.lock()) held->sendVoiced(*asr);
        },
        [](float level) {
            Log::asr().info(
                "voiced: first voiced energy this session at rms={:f} (≥ threshold → strict bound armed)",
                static_cast<double>(level));
        });
    cleanup_ = factory_->makeCleanupClient(*authProvider_);

    valueReader_ = factory_->valueReader();
    injector_ = factory_->makeInjector(
        [box = injectionStrategy_](const InjectionReport& report) { recordInjectionReport(*box, report); });

    std::weak_ptr<VoicedSessionWiring> weakVoiced = voicedWiring_;
    AudioCaptureEngine::Callbacks callbacks;
    callbacks.onChunk = [&main, weak, weakAsr, held = heldAudio_](std::vector<std::uint8_t> chunk) {
        // Sent before any main-thread work is scheduled: the audio thread never waits for it.
        const auto size = static_cast<std::int64_t>(chunk.size());
        if (auto asr = weakAsr.lock()) held->sendAudio(*asr, std::string(chunk.begin(), chunk.end()));
        postIfAlive(main, weak, [size](AppCore& self) {
            if (self.dictation_) self.dictation_->countChunk(size);
        });
    };
    callbacks.onLevel = [&main, weak, weakVoiced](float level) {
        if (auto voiced = weakVoiced.lock()) voiced->feed(level);
        postIfAlive(main, weak, [level](AppCore& self) {
            if (self.indicator_) self.indicator_->setLevel(level);
        });
    };
    callbacks.onError = [&main, weak](const TWXError& error) {
        postIfAlive(main, weak, [error](AppCore& self) { self.handleAudioError(error); });
    };
    callbacks.onLost = [&main, weak](const TWXError& error) {
        postIfAlive(main, weak, [error](AppCore& self) { self.handleMicrophoneLost(error); });
    };
    audio_ = factory_->makeAudio(std::move(callbacks));

    hotkey_ =
        factory_->makeHotkey(AppPreferences::hotkey(env_.defaults), [&main, weak](const HotkeyEvent& event) {
            postIfAlive(main, weak, [event](AppCore& self) { self.handleHotkeyEvent(event); });
        });
    if (hotkey_) hotkey_->start();

    checkHotkeyConflictAtLaunch();
    postIfAlive(main, weak, [](AppCore& self) { self.openStoreAtLaunch(); });

    if (currentPermissionState().anyMissing()) {
        Log::app().info("onboarding: presenting (a required permission is missing)");
        env_.windows.presentOnboarding();
    }
}

void AppCore::checkHotkeyConflictAtLaunch() {
    const auto conflict = HotkeyConflictChecker::check(AppPreferences::hotkey(env_.defaults));
    if (!conflict) return;
    if (conflict->severity == HotkeyConflict::Severity::caution) {
        Log::hotkey().info("hotkey caution at launch: {}", conflict->reason);
        return;
    }
    Log::hotkey().error("hotkey conflict at launch: {}", conflict->reason);
    if (indicator_) indicator_->show(IndicatorState::error(conflict->reason));
}

void AppCore::openStoreAtLaunch() {
    runOffMain(
        env_.background, Priority::utility, env_.main, weak_from_this(),
        [factory = factory_] { return factory->openStore(); },
        [](AppCore& self, Outcome<LocalStore> opened) {
            if (!opened.ok()) {
                Log::store().error("LocalStore open failed: {}", describeFailure(opened.error()));
                return;
            }
            self.storeOpened(std::move(opened.value()));
        });
}

void AppCore::storeOpened(LocalStore store) {
    store_ = store;
    corrections_->storeOpened(store, valueReader_, factory_->sleeper());
    Log::store().info("LocalStore opened + migrated");
    reloadDictionarySoon();
    housekeeping_->storeOpened(store);
}

// ---- Hotkey and session

void AppCore::handleHotkeyEvent(const HotkeyEvent& event) {
    switch (event.kind) {
        case HotkeyEvent::Kind::hotkeyDown:
            // While capturing a key-down is never refused, so a latched session can always be
            // stopped. Before the stored session has been read (a keyring may be asking for its
            // password) the user may well be signed in: the press captures, and whether its words
            // go anywhere is decided once the restore answers.
            if (!hotkeyCapturing_ && !restoringSession_ &&
                !(authCoordinator_ && authCoordinator_->isSignedIn())) {
                refuseSignedOut();
                return;
            }
            [[fallthrough]];
        case HotkeyEvent::Kind::hotkeyUp:
            switch (activation_.handle(event)) {
                case ActivationCommand::start:
                    startSession();
                    break;
                case ActivationCommand::stop:
                    stopCapture();
                    break;
                case ActivationCommand::none:
                    break;
            }
            return;
        case HotkeyEvent::Kind::permissionLost:
            Log::hotkey().error("Input Monitoring permission lost; surfacing modal");
            alerts_->presentPermissionAlert(Permission::inputMonitoring);
            return;
        case HotkeyEvent::Kind::registrationFailed:
            Log::hotkey().error("Hotkey registration failed despite Input Monitoring; surfacing error band");
            if (indicator_)
                indicator_->show(
                    IndicatorState::error("The dictation hotkey couldn't start. Please relaunch Tellwick."));
            return;
    }
}

void AppCore::refuseSignedOut() {
    Log::app().info("hotkey ignored: not signed in");
    if (indicator_) indicator_->show(IndicatorState::error("Sign in to dictate"));
    showSignInWindow();
}

void AppCore::signInKnown(bool signedIn) {
    if (!awaitingSignIn_) return;
    awaitingSignIn_ = false;
    if (signedIn) {
        Log::app().info("stored session known after the press; its dictation goes on to recognition");
        if (asr_) {
            dictation_->recognitionSession =
                asr_->start(AppPreferences::languageHints(env_.defaults), dictionary_->terms());
            heldAudio_->release(*asr_);
            // A key released meanwhile ended the capture: the end frame follows what was held.
            if (!hotkeyCapturing_) asr_->finishAudio();
        }
        return;
    }
    // Refused as a press while signed out is: the capture begun for it ends without a word sent.
    heldAudio_->drop();
    if (hotkeyCapturing_) {
        hotkeyCapturing_ = false;
        if (audio_) audio_->stop();
    }
    sessionActive_ = false;
    activation_.reset();
    dictation_.reset();
    refuseSignedOut();
}

void AppCore::stopAwaitingSignIn() {
    if (!awaitingSignIn_) return;
    awaitingSignIn_ = false;
    heldAudio_->drop();
}

void AppCore::startSession() {
    // The new dictation replaces the last one, whose stream and insertion end with it.
    dictation_ = std::make_unique<Dictation>(Dictation::Parts{
        .env = env_,
        .indicator = indicator_.get(),
        .indicatorShowsTranscript = indicatorShowsTranscript_,
        .cleanup = cleanup_,
        .valueReader = valueReader_,
        .injector = injector_,
        .injectionStrategy = injectionStrategy_,
        .store = store_,
        .dictionary = *dictionary_,
        .corrections = *corrections_,
        .alerts = *alerts_,
    });
    corrections_->cancelObservation();
    env_.suggestions.dismiss();
    sessionActive_ = true;
    hotkeyCapturing_ = true;
    if (indicator_) indicator_->show(IndicatorState::recording());
    // Only reachable while the stored session is still being read: the recognition session needs
    // the user's token, so it opens once the restore has answered, and the audio waits for it.
    awaitingSignIn_ = !(authCoordinator_ && authCoordinator_->isSignedIn());
    if (awaitingSignIn_) {
        Log::app().info(
            "hotkey pressed while the stored session is still being restored; capturing until it is");
        heldAudio_->hold();
    } else if (asr_) {
        dictation_->recognitionSession =
            asr_->start(AppPreferences::languageHints(env_.defaults), dictionary_->terms());
    }
    if (voicedWiring_) {
        voicedWiring_->reset([this] {
            if (audio_) audio_->start();
        });
    }
}

void AppCore::stopCapture() {
    if (!hotkeyCapturing_) return;
    hotkeyCapturing_ = false;
    if (audio_) audio_->stop();
    // A session still waiting for the sign-in state has nothing open to finish yet.
    if (asr_ && !awaitingSignIn_) asr_->finishAudio();
    if (dictation_) dictation_->logCapturedAudio();
    if (sessionActive_ && indicator_) indicator_->show(IndicatorState::processing());
}

void AppCore::applyTerminalHeal() {
    const auto heal = HotkeyActivation::TerminalHeal::forSessionEnd(hotkeyCapturing_, activation_.mode());
    if (heal.stopCapture) {
        hotkeyCapturing_ = false;
        if (audio_) audio_->stop();
        if (asr_) asr_->cancel();
        if (indicator_) indicator_->show(IndicatorState::processing());
    }
    if (heal.resetLatch) activation_.reset();
}

void AppCore::applyActivationMode(HotkeyActivationMode mode) {
    if (hotkeyCapturing_) stopCapture();
    activation_ = HotkeyActivation(mode, holdThreshold);
    Log::app().info("activation mode applied: {}", rawValue(mode));
}

void AppCore::handleASREvent(const ASREvent& event) {
    // A late event of a cancelled session must never act on the current one.
    if (!dictation_ || event.session != dictation_->recognitionSession) return;
    if (std::holds_alternative<ASREvent::Partial>(event.value) ||
        std::holds_alternative<ASREvent::Final>(event.value)) {
        dictation_->handleTranscript(event);
    } else if (const auto* failure = std::get_if<ASREvent::Error>(&event.value)) {
        applyTerminalHeal();
        sessionActive_ = false;
        Log::asr().error("ASR error: {}", failure->error.debugDetail);
        if (audio_) audio_->stop();
        if (asr_) asr_->cancel();
        alerts_->surfaceError(failure->error);
    } else {
        applyTerminalHeal();
        sessionActive_ = false;
        Log::asr().info("ASR session done");
        dictation_->startCleanup();
    }
}

void AppCore::handleAudioError(const TWXError& error) {
    Log::audio().error("Audio error: {}", error.debugDetail);
    // The session ends here as it does on a recognition error: no "processing" left behind at
    // key-up, no tap-to-toggle latch left set.
    applyTerminalHeal();
    sessionActive_ = false;
    stopAwaitingSignIn();
    if (audio_) audio_->stop();
    if (asr_) asr_->cancel();
    if (error.code == TWXError::Code::microphonePermissionDenied) {
        alerts_->presentPermissionAlert(Permission::microphone);
    } else if (indicator_) {
        indicator_->show(IndicatorState::error(error.userMessage));
    }
}

void AppCore::handleMicrophoneLost(const TWXError& error) {
    Log::audio().error("Audio error: {}", error.debugDetail);
    if (!hotkeyCapturing_) return;
    // What was said before the loss is still recognised, cleaned and inserted: capture ends as the
    // key's release would end it, and only the tap-to-toggle latch is reset.
    stopCapture();
    applyTerminalHeal();
    dictation_->showError(error.userMessage);
}

// ---- Windows and permissions

void AppCore::showSignInWindow() {
    env_.windows.showSignInWindow();
}

void AppCore::openPrivacyPane(std::string_view anchor) {
    env_.paneOpener.open(anchor);
}

PermissionState AppCore::currentPermissionState() {
    return env_.permissions.current();
}

// ---- Menu, settings, sign-out

std::vector<MenuItem> AppCore::menuItems() const {
    return appMenuItems(authCoordinator_ ? authCoordinator_->state().get()
                                         : AuthCoordinator::State::signedOut());
}

void AppCore::updateMenu() {
    if (statusMenu_) statusMenu_->setItems(menuItems());
}

void AppCore::authStateChanged(const AuthCoordinator::State& state) {
    updateMenu();
    if (state.kind == AuthCoordinator::State::Case::signedIn) env_.windows.closeSignInWindow();
    restoringSession_ = false;
    signInKnown(state.kind == AuthCoordinator::State::Case::signedIn);
}

void AppCore::performMenuAction(MenuAction action) {
    switch (action) {
        case MenuAction::signIn:
            showSignInWindow();
            break;
        case MenuAction::signOut:
            // Asks first when the wipe would remove the user's dictionary or history.
            signOutConfirmation_->request(store_, [weak = weak_from_this()] {
                if (auto self = weak.lock()) self->performSignOut();
            });
            break;
        case MenuAction::settings:
            showSettingsWindow();
            break;
        case MenuAction::checkForUpdates:
            if (updater_) updater_->checkForUpdates();
            break;
        case MenuAction::quit:
            quit();
            break;
        case MenuAction::none:
            break;
    }
}

void AppCore::performSignOut() {
    if (!authCoordinator_) return;
    // The wipe starts with the sign-out, not after the service answered: quitting meanwhile must
    // not leave the previous user's data behind.
    housekeeping_->wipeLocalData();
    authCoordinator_->signOut();
}

void AppCore::showSettingsWindow() {
    env_.windows.showSettingsWindow();
}

SettingsCallbacks AppCore::settingsCallbacks() {
    std::weak_ptr<AppCore> weak = weak_from_this();
    SettingsCallbacks callbacks;
    callbacks.onHotkeyChange = [weak](ModifierHotkey key) {
        if (auto self = weak.lock(); self && self->hotkey_) self->hotkey_->rebind(key);
    };
    callbacks.onActivationModeChange = [weak](HotkeyActivationMode mode) {
        if (auto self = weak.lock()) self->applyActivationMode(mode);
    };
    callbacks.onDictionaryChange = [weak] {
        if (auto self = weak.lock()) self->reloadDictionarySoon();
    };
    callbacks.onClearCapturedData = [weak] {
        if (auto self = weak.lock()) return self->housekeeping_->clearCapturedData();
        Promise<bool> gone;
        gone.set_value(false);
        return gone.get_future();
    };
    callbacks.permissionSnapshot = [weak] {
        if (auto self = weak.lock()) return self->currentPermissionState();
        return PermissionState{};
    };
    callbacks.onOpenPermissionPane = [weak](std::string_view anchor) {
        if (auto self = weak.lock()) self->openPrivacyPane(anchor);
    };
    callbacks.onIndicatorPrefsChange = [weak] {
        if (auto self = weak.lock())
            self->indicatorShowsTranscript_ = AppPreferences::indicatorShowsTranscript(self->env_.defaults);
    };
    callbacks.onImportStart = [weak](std::shared_ptr<const ImportProgress> progress) {
        if (auto self = weak.lock()) {
            std::erase_if(self->imports_, [](const auto& import) {
                const auto alive = import.lock();
                return !alive || alive->hasEnded();
            });
            self->imports_.push_back(std::move(progress));
        }
    };
    return callbacks;
}

void AppCore::reloadDictionarySoon() {
    if (!store_) return;
    postIfAlive(env_.main, std::weak_ptr<DictionaryCache>(dictionary_),
                [store = *store_](DictionaryCache& dictionary) { dictionary.reloadDictionary(store); });
}

std::optional<DictionaryRepository> AppCore::dictionaryRepository() const {
    if (!store_) return std::nullopt;
    return store_->dictionary();
}

void AppCore::quit() {
    finishBeforeEnd();
    Log::flushAll();
    env_.exit.exitNow();
}

void AppCore::finishBeforeEnd() {
    finishStoreWrites();
    if (factory_) factory_->finishBeforeEnd();
}

void AppCore::finishStoreWrites() {
    // The store's promise is to run everything submitted; an end that skipped the queue would drop
    // the last dictation's log row or a dictionary edit, or an import's save already queued.
    // Bounded: a wedged disk must not hold the quit for ever. The bound is on the factory's clock,
    // so how long the writes may take is decided by it, not by how busy the machine is.
    constexpr auto bound = std::chrono::seconds(2);
    if (store_ && factory_ && !store_->waitForQueued(bound, *factory_->quitClock()))
        Log::store().error("the store's queued writes did not finish within 2 s of quitting");
    // What was not done by now never will be: say so, rather than lose it silently.
    for (const auto& import : imports_) {
        if (const auto progress = import.lock(); progress && !progress->hasEnded())
            Log::store().error("quitting cut short {}", progress->cutShortDescription());
    }
}

}  // namespace tellwick
