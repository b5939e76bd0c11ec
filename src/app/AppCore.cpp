/*
 * Builds the application core and wires it together. The constructor makes the parts beside the
 * dictation. `launch` asks the factory for each component in turn, stores them in `components_`,
 * and wires callbacks that may fire on other threads. Those callbacks post to the main executor
 * through a weak pointer, so the work is dropped once the core is gone. The store opens in the
 * background; when it arrives, corrections, the dictionary cache and housekeeping each receive it.
 * Because `weak_from_this` is used, the core must be owned by a shared_ptr, as `create` makes it.
 */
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

// `events_` takes `presses_` and `menu_` takes `quit_`, so both must already be constructed when
// these run.
AppCore::AppCore(AppEnvironment environment)
    : env_(std::move(environment)),
      presses_(env_, components_),
      events_(presses_, components_),
      quit_(env_.exit, components_),
      menu_(std::make_shared<MenuActions>(env_, components_, quit_)) {
    // Made first, because housekeeping and corrections are both handed this cache.
    components_.dictionary = std::make_shared<DictionaryCache>(env_.main, env_.background);
    components_.housekeeping = std::make_shared<Housekeeping>(env_, components_.dictionary);
    // The loop is the core's own part, so it may ask the core: an offer waits out a dictation.
    components_.corrections = std::make_shared<CorrectionLoop>(env_, components_.dictionary,
                                                               [this] { return presses_.sessionActive(); });
}

// ---- Launch

void AppCore::launch(std::shared_ptr<ComponentFactory> factory) {
    components_.factory = factory;
    // What launch makes goes into the components, where every part finds it.
    AppComponents& made = components_;
    std::weak_ptr<AppCore> weak = weak_from_this();
    MainExecutor& main = env_.main;

    Log::app().info("Tellwick launched: activationPolicy=accessory (menu-bar agent, no Dock icon)");

    // The status menu exists before the first `updateMenu`. The menu is updated again once auth is
    // wired.
    made.statusMenu = factory->makeStatusMenu();
    menu_->updateMenu();
    made.indicator = factory->makeIndicator();
    made.updater = factory->makeUpdater();

    auto api = factory->makeAuthAPI();
    auto storage = factory->makeSessionStorage();
    made.authProvider = std::make_shared<SupabaseTokenProvider>(api, storage, env_.now,
                                                                SupabaseTokenProvider::Options{.skew = 60});
    made.authCoordinator = makeSignInCoordinator(api, made.authProvider, env_.now, main, env_.background);
    // Set before the restore is posted, so the outcome of the restore reaches `authStateChanged`.
    made.authCoordinator->onStateChange = [weak](const AuthCoordinator::State& state) {
        if (auto self = weak.lock()) self->authStateChanged(state);
    };
    menu_->updateMenu();
    made.alerts = std::make_shared<UserAlerts>(env_, made.indicator.get(), made.authCoordinator);
    // Marked before the restore is posted, so `whenSessionKnown` defers its work until
    // `authStateChanged` runs.
    presses_.restoreStarted();
    postIfAlive(main, weak, [](AppCore& self) { self.components_.authCoordinator->restore(); });

    // Recognizer events can arrive off the main thread and are handed to `events_` on main.
    made.asr = factory->makeRecognizer(*made.authProvider, [&main, weak](ASREvent event) {
        postIfAlive(main, weak,
                    [event = std::move(event)](AppCore& self) { self.events_.handleASREvent(event); });
    });
    std::weak_ptr<SpeechRecognizer> weakAsr = made.asr;
    const std::shared_ptr<HeldAudio>& heldAudio = presses_.heldAudio();
    // A chunk counts as voiced at RMS 0.015 or more, over 2 consecutive frames. The weak
    // recognizer pointer keeps this callback from holding the recognizer alive.
    made.voicedWiring = std::make_shared<VoicedSessionWiring>(
        VoicedSessionWiring::Options{.rmsThreshold = 0.015f, .consecutiveFrames = 2},
        [weakAsr, held = heldAudio] {
            if (auto asr = weakAsr.lock()) held->sendVoiced(*asr);
        },
        [](float level) {
            Log::asr().info(
                "voiced: first voiced energy this session at rms={:f} (≥ threshold → strict bound armed)",
                static_cast<double>(level));
        });
    made.cleanup = factory->makeCleanupClient(*made.authProvider);

    made.valueReader = factory->valueReader();
    made.injector = factory->makeInjector([box = made.injectionStrategy](const InjectionReport& report) {
        recordInjectionReport(*box, report);
    });

    std::weak_ptr<VoicedSessionWiring> weakVoiced = made.voicedWiring;
    AudioCaptureEngine::Callbacks callbacks;
    // Each chunk is copied into a string and sent from the audio thread. Only the chunk count for
    // the current dictation goes through main.
    callbacks.onChunk = [&main, weak, weakAsr, held = heldAudio](std::vector<std::uint8_t> chunk) {
        // Sent before any main-thread work is scheduled: the audio thread never waits for it.
        const auto size = static_cast<std::int64_t>(chunk.size());
        if (auto asr = weakAsr.lock()) held->sendAudio(*asr, std::string(chunk.begin(), chunk.end()));
        postIfAlive(main, weak, [size](AppCore& self) {
            if (auto* dictation = self.presses_.dictation()) dictation->countChunk(size);
        });
    };
    // The gate is fed on the audio thread. The level reaches the indicator on main, if an
    // indicator exists.
    callbacks.onLevel = [&main, weak, weakVoiced](float level) {
        if (auto voiced = weakVoiced.lock()) voiced->feed(level);
        postIfAlive(main, weak, [level](AppCore& self) {
            if (self.components_.indicator) self.components_.indicator->setLevel(level);
        });
    };
    callbacks.onError = [&main, weak](const TWXError& error) {
        postIfAlive(main, weak, [error](AppCore& self) { self.events_.handleAudioError(error); });
    };
    callbacks.onLost = [&main, weak](const TWXError& error) {
        postIfAlive(main, weak, [error](AppCore& self) { self.events_.handleMicrophoneLost(error); });
    };
    made.audio = factory->makeAudio(std::move(callbacks));

    made.hotkey =
        factory->makeHotkey(AppPreferences::hotkey(env_.defaults), [&main, weak](const HotkeyEvent& event) {
            postIfAlive(main, weak, [event](AppCore& self) { self.presses_.handleHotkeyEvent(event); });
        });
    // The factory may give no hotkey source; in that case none is started.
    if (made.hotkey) made.hotkey->start();

    checkHotkeyConflictAtLaunch();
    // Posted, so the store starts opening only after `launch` has returned.
    postIfAlive(main, weak, [](AppCore& self) { self.openStoreAtLaunch(); });

    if (env_.permissions.current().anyMissing()) {
        Log::app().info("onboarding: presenting (a required permission is missing)");
        env_.windows.presentOnboarding();
    }
}

void AppCore::checkHotkeyConflictAtLaunch() {
    const auto conflict = HotkeyConflictChecker::check(AppPreferences::hotkey(env_.defaults));
    if (!conflict) return;
    // A caution is only logged. Any other conflict is also shown as an error on the indicator.
    if (conflict->severity == HotkeyConflict::Severity::caution) {
        Log::hotkey().info("hotkey caution at launch: {}", conflict->reason);
        return;
    }
    Log::hotkey().error("hotkey conflict at launch: {}", conflict->reason);
    if (components_.indicator) components_.indicator->show(IndicatorState::error(conflict->reason));
}

void AppCore::openStoreAtLaunch() {
    // `openStore` runs on the background runner at utility priority, and its result comes back on
    // main to the core if it still exists. On failure the store stays absent, so
    // `dictionaryRepository` returns nullopt and dictionary reloads do nothing.
    runOffMain(
        env_.background, Priority::utility, env_.main, weak_from_this(),
        [factory = components_.factory] { return factory->openStore(); },
        [](AppCore& self, Outcome<LocalStore> opened) {
            if (!opened.ok()) {
                Log::store().error("LocalStore open failed: {}", describeFailure(opened.error()));
                return;
            }
            self.storeOpened(std::move(opened.value()));
        });
}

void AppCore::storeOpened(LocalStore store) {
    // Set first, so `reloadDictionarySoon` below finds the store.
    components_.store = store;
    components_.corrections->storeOpened(store, components_.valueReader, components_.factory->sleeper());
    Log::store().info("LocalStore opened + migrated");
    reloadDictionarySoon();
    components_.housekeeping->storeOpened(store);
}

void AppCore::authStateChanged(const AuthCoordinator::State& state) {
    menu_->updateMenu();
    const bool signedIn = state.kind == AuthCoordinator::State::Case::signedIn;
    if (signedIn) env_.windows.closeSignInWindow();
    presses_.signInKnown(signedIn);
    // The pending continuation is cleared before it runs, so it runs only once, and one that it
    // sets again is kept.
    if (auto then = std::exchange(afterSessionKnown_, nullptr)) then();
}

// Only one continuation is kept: a second call during the restore replaces the first.
void AppCore::whenSessionKnown(std::function<void()> then) {
    if (presses_.restoringSession()) {
        afterSessionKnown_ = std::move(then);
        return;
    }
    then();
}

// ---- Settings

SettingsCallbacks AppCore::settingsCallbacks() {
    std::weak_ptr<AppCore> weak = weak_from_this();
    SettingsCallbacks callbacks;
    callbacks.onHotkeyChange = [weak](ModifierHotkey key) {
        if (auto self = weak.lock(); self && self->components_.hotkey) self->components_.hotkey->rebind(key);
    };
    callbacks.onActivationModeChange = [weak](HotkeyActivationMode mode) {
        if (auto self = weak.lock()) self->presses_.applyActivationMode(mode);
    };
    callbacks.onDictionaryChange = [weak] {
        if (auto self = weak.lock()) self->reloadDictionarySoon();
    };
    // If the core is gone, the callback returns a future that already holds false.
    callbacks.onClearCapturedData = [weak] {
        if (auto self = weak.lock()) return self->components_.housekeeping->clearCapturedData();
        Promise<bool> gone;
        gone.set_value(false);
        return gone.get_future();
    };
    callbacks.permissionSnapshot = [weak] {
        if (auto self = weak.lock()) return self->env_.permissions.current();
        return PermissionState{};
    };
    callbacks.onOpenPermissionPane = [weak](std::string_view anchor) {
        if (auto self = weak.lock()) self->env_.paneOpener.open(anchor);
    };
    callbacks.onIndicatorPrefsChange = [weak] {
        if (auto self = weak.lock()) self->presses_.reloadIndicatorPreference();
    };
    callbacks.onImportStart = [weak](std::shared_ptr<const ImportProgress> progress) {
        if (auto self = weak.lock()) self->quit_.importStarted(std::move(progress));
    };
    return callbacks;
}

// Does nothing until the store has opened. Otherwise it posts a reload that carries a copy of the
// store and is dropped if the cache is gone.
void AppCore::reloadDictionarySoon() {
    if (!components_.store) return;
    postIfAlive(
        env_.main, std::weak_ptr<DictionaryCache>(components_.dictionary),
        [store = *components_.store](DictionaryCache& dictionary) { dictionary.reloadDictionary(store); });
}

std::optional<DictionaryRepository> AppCore::dictionaryRepository() const {
    if (!components_.store) return std::nullopt;
    return components_.store->dictionary();
}

}  // namespace tellwick
