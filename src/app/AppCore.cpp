#include "app/AppCore.h"

#include <cmath>
#include <utility>

#include "app/AuthWiring.h"
#include "cleanup/CleanupOutcome.h"
#include "cleanup/CleanupRequestBody.h"
#include "cleanup/Transcript.h"
#include "corrections/DictionarySuggester.h"
#include "foundation/AppPreferences.h"
#include "foundation/HotkeyConflictChecker.h"
#include "foundation/Log.h"
#include "foundation/MainThreadHop.h"
#include "foundation/OffMain.h"
#include "store/DictionaryTerms.h"
#include "text/Unicode.h"

namespace tellwick {

namespace {

using Priority = BackgroundRunner::Priority;

// The words themselves only while the user keeps transcripts; otherwise their length.
std::string loggable(const std::string& words, bool retain) {
    if (retain) return words;
    return "(" + std::to_string(unicode::graphemeCount(words)) + " chars)";
}

// Joins the runner's own stop request to the task's source for as long as the job runs.
struct LinkedStop {
    LinkedStop(std::stop_token runner, std::stop_source task)
        : link(runner, [task]() mutable { task.request_stop(); }) {}
    std::stop_callback<std::function<void()>> link;
};

}  // namespace

// One cleanup stream being consumed: events arrive on the main thread in order and are handled
// one at a time; while an insertion is awaited they wait in the inbox.
struct AppCore::CleanupTask {
    std::int64_t generation = 0;
    std::stop_source stop;
    std::string accumulated;
    std::deque<std::optional<CleanupEvent>> inbox;  // nothing: the stream ended
    bool injecting = false;
    bool finished = false;
};

std::shared_ptr<AppCore> AppCore::create(AppEnvironment environment) {
    return std::make_shared<AppCore>(std::move(environment));
}

AppCore::AppCore(AppEnvironment environment)
    : env_(std::move(environment)),
      activation_(AppPreferences::activationMode(env_.defaults), holdThreshold),
      indicatorShowsTranscript_(AppPreferences::indicatorShowsTranscript(env_.defaults)) {}

bool AppCore::retainsTranscripts() const {
    return AppPreferences::transcriptRetention(env_.defaults);
}

std::int64_t AppCore::nowSeconds() const {
    return static_cast<std::int64_t>(std::floor(env_.now()));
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
    postIfAlive(main, weak, [](AppCore& self) { self.authCoordinator_->restore(); });

    asr_ = factory_->makeRecognizer(*authProvider_, [&main, weak](ASREvent event) {
        postIfAlive(main, weak, [event = std::move(event)](AppCore& self) { self.handleASREvent(event); });
    });
    std::weak_ptr<SpeechRecognizer> weakAsr = asr_;
    voicedWiring_ = std::make_shared<VoicedSessionWiring>(
        VoicedSessionWiring::Options{.rmsThreshold = 0.015f, .consecutiveFrames = 2},
        [weakAsr] {
            if (auto asr = weakAsr.lock()) asr->sendVoiced();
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
    callbacks.onChunk = [&main, weak, weakAsr](std::vector<std::uint8_t> chunk) {
        // Sent before any main-thread work is scheduled: the audio thread never waits for it.
        const auto size = static_cast<std::int64_t>(chunk.size());
        if (auto asr = weakAsr.lock()) asr->sendAudio(std::string(chunk.begin(), chunk.end()));
        postIfAlive(main, weak, [size](AppCore& self) {
            self.chunkCount_ += 1;
            self.byteCount_ += size;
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
    correctionObserver_ =
        std::make_shared<CorrectionObserver>(valueReader_, CorrectionObserver::defaultPollCount,
                                             CorrectionObserver::defaultPollIntervalNs, factory_->sleeper());
    correctionRecorder_ = std::make_shared<CorrectionRecorder>(
        store, [&defaults = env_.defaults] { return AppPreferences::transcriptRetention(defaults); },
        env_.now, env_.makeID);
    Log::store().info("LocalStore opened + migrated");
    postIfAlive(env_.main, weak_from_this(), [store](AppCore& self) { self.reloadDictionary(store); });
    purgeExpiredData();
}

void AppCore::purgeExpiredData() {
    if (purgeTimer_) purgeTimer_->cancel();
    purgeTimer_ = postAfterIfAlive(env_.main, purgeInterval, weak_from_this(),
                                   [](AppCore& self) { self.purgeExpiredData(); });
    if (!store_) return;
    const std::int64_t cutoff = nowSeconds() - retentionSeconds;
    store_->purge(cutoff).onReady([](Outcome<void> purged) {
        if (!purged.ok()) Log::store().error("retention purge failed: {}", describeFailure(purged.error()));
    });
}

// ---- Hotkey and session

void AppCore::handleHotkeyEvent(const HotkeyEvent& event) {
    switch (event.kind) {
        case HotkeyEvent::Kind::hotkeyDown:
            // While capturing a key-down is never refused, so a latched session can always be stopped.
            if (!hotkeyCapturing_ && !(authCoordinator_ && authCoordinator_->isSignedIn())) {
                Log::app().info("hotkey ignored: not signed in");
                if (indicator_) indicator_->show(IndicatorState::error("Sign in to dictate"));
                showSignInWindow();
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
            presentPermissionAlert(Permission::inputMonitoring);
            return;
        case HotkeyEvent::Kind::registrationFailed:
            Log::hotkey().error("Hotkey registration failed despite Input Monitoring; surfacing error band");
            if (indicator_)
                indicator_->show(
                    IndicatorState::error("The dictation hotkey couldn't start. Please relaunch Tellwick."));
            return;
    }
}

void AppCore::startSession() {
    // The reader answers on its own thread, which may be busy with an accessibility call, so the
    // main thread does not wait for it: the answer lands when it comes, for this session only.
    // The cleanup request waits for it (bounded) if it has not come by then.
    sessionBundleID_.reset();
    sessionBundlePending_ = valueReader_ != nullptr;
    cleanupAwaitsFrontmost_ = false;
    if (frontmostDeadline_) {
        frontmostDeadline_->cancel();
        frontmostDeadline_.reset();
    }
    const std::uint64_t session = ++sessionSerial_;
    if (valueReader_) {
        runOffMain(
            env_.background, Priority::userInitiated, env_.main, weak_from_this(),
            [reader = valueReader_] { return reader->frontmostBundleID(); },
            [session](AppCore& self, Outcome<std::optional<std::string>> frontmost) {
                if (self.sessionSerial_ != session || !self.sessionBundlePending_) return;
                if (frontmost.ok()) self.sessionBundleID_ = frontmost.value();
                self.frontmostSettled();
            });
    }
    chunkCount_ = 0;
    byteCount_ = 0;
    finalSegments_.clear();
    segmentLanguages_.clear();
    // Cancelling the previous cleanup marks a still-pending insertion result of it as stale.
    if (cleanupTask_) {
        cleanupTask_->stop.request_stop();
        cleanupTask_.reset();
    }
    if (cleanupDeadline_) {
        cleanupDeadline_->cancel();
        cleanupDeadline_.reset();
    }
    if (correctionTask_) {
        correctionTask_->request_stop();
        correctionTask_.reset();
    }
    env_.suggestions.dismiss();
    sessionActive_ = true;
    hotkeyCapturing_ = true;
    if (indicator_) indicator_->show(IndicatorState::recording());
    if (asr_)
        recognitionSession_ = asr_->start(AppPreferences::languageHints(env_.defaults), dictionaryTerms_);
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
    if (asr_) asr_->finishAudio();
    Log::audio().info("Captured {} chunks, {} bytes (~{:.2f}s of 16 kHz mono)", chunkCount_, byteCount_,
                      static_cast<double>(byteCount_) / 32000.0);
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
    if (event.session != recognitionSession_) return;
    if (const auto* partial = std::get_if<ASREvent::Partial>(&event.value)) {
        if (indicatorShowsTranscript_ && indicator_) indicator_->setTranscript(partial->text);
    } else if (const auto* final = std::get_if<ASREvent::Final>(&event.value)) {
        if (indicatorShowsTranscript_ && indicator_) indicator_->setTranscript(final->text);
        finalSegments_.push_back(final->text);
        if (final->language) segmentLanguages_.push_back(*final->language);
        Log::asr().info("ASR final: {}", loggable(final->text, retainsTranscripts()));
    } else if (const auto* failure = std::get_if<ASREvent::Error>(&event.value)) {
        applyTerminalHeal();
        sessionActive_ = false;
        Log::asr().error("ASR error: {}", failure->error.debugDetail);
        if (audio_) audio_->stop();
        if (asr_) asr_->cancel();
        surfaceError(failure->error);
    } else {
        applyTerminalHeal();
        sessionActive_ = false;
        Log::asr().info("ASR session done");
        startCleanup();
    }
}

void AppCore::handleAudioError(const TWXError& error) {
    Log::audio().error("Audio error: {}", error.debugDetail);
    // The session ends here as it does on a recognition error: no "processing" left behind at
    // key-up, no tap-to-toggle latch left set.
    applyTerminalHeal();
    sessionActive_ = false;
    if (audio_) audio_->stop();
    if (asr_) asr_->cancel();
    if (error.code == TWXError::Code::microphonePermissionDenied) {
        presentPermissionAlert(Permission::microphone);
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
    if (indicator_) indicator_->show(IndicatorState::error(error.userMessage));
}

void AppCore::surfaceError(const TWXError& error) {
    if (error.code == TWXError::Code::quotaExceeded) {
        presentQuotaExceededAlert();
        return;
    }
    if (indicator_) indicator_->show(IndicatorState::error(error.userMessage));
    // A session the token provider dropped (notAuthenticated) ends like an expired one, so the
    // app never looks signed in without being so.
    if (error.code == TWXError::Code::sessionExpired || error.code == TWXError::Code::notAuthenticated) {
        postIfAlive(env_.main, weak_from_this(), [](AppCore& self) { self.handleSessionExpired(); });
    }
}

void AppCore::handleSessionExpired() {
    if (!authCoordinator_ || sessionExpiryInFlight_) return;
    if (!authCoordinator_->isSignedIn()) {
        showSignInWindow();
        return;
    }
    sessionExpiryInFlight_ = true;
    std::weak_ptr<AppCore> weak = weak_from_this();
    authCoordinator_->handleSessionExpired([weak] {
        if (auto self = weak.lock()) {
            self->sessionExpiryInFlight_ = false;
            self->showSignInWindow();
        }
    });
}

// ---- Cleanup stream, watchdog and insertion

void AppCore::startCleanup() {
    const std::string transcript = Transcript::join(finalSegments_);
    if (transcript.empty()) {
        Log::cleanup().info("cleanup skipped: empty transcript after trim");
        if (indicator_) indicator_->show(IndicatorState::hidden());
        return;
    }
    if (!cleanup_) {
        Log::cleanup().error("cleanup client missing (init failed?)");
        if (indicator_) indicator_->show(IndicatorState::error("Cleanup is unavailable. Please relaunch."));
        return;
    }
    if (sessionBundlePending_) {
        // The tone follows this dictation's application: the request waits for it, not for ever.
        if (!cleanupAwaitsFrontmost_) {
            cleanupAwaitsFrontmost_ = true;
            frontmostDeadline_ = postAfterIfAlive(
                env_.main, frontmostWait, weak_from_this(), [session = sessionSerial_](AppCore& self) {
                    if (self.sessionSerial_ != session || !self.sessionBundlePending_) return;
                    Log::cleanup().info("frontmost application unknown after {} ms", frontmostWait.count());
                    self.frontmostSettled();
                });
        }
        return;
    }
    sessionRawTranscript_ = transcript;
    CleanupRequestContext context;
    context.bundleID = sessionBundleID_;
    context.segmentLanguages = segmentLanguages_;
    context.dictionaryTerms = dictionaryTerms_;
    context.scriptPreference =
        std::string(AppPreferences::rawValue(AppPreferences::scriptPreference(env_.defaults)));
    const CleanupRequestBody body(transcript, context);
    Log::cleanup().info("cleanup start tone={} lang={} script={} chars={} bundle={}", body.tone,
                        body.language, body.scriptPreference, unicode::graphemeCount(transcript),
                        sessionBundleID_.value_or("?"));
    auto stream = std::make_shared<Channel<CleanupEvent>::Receiver>(cleanup_->stream(body));
    cleanupGeneration_ += 1;
    auto task = std::make_shared<CleanupTask>();
    task->generation = cleanupGeneration_;
    cleanupTask_ = task;
    postIfAlive(env_.main, weak_from_this(),
                [task, stream](AppCore& self) { self.consumeCleanupStream(task, stream); });
}

void AppCore::frontmostSettled() {
    sessionBundlePending_ = false;
    if (frontmostDeadline_) {
        frontmostDeadline_->cancel();
        frontmostDeadline_.reset();
    }
    if (cleanupAwaitsFrontmost_) {
        cleanupAwaitsFrontmost_ = false;
        startCleanup();
    }
}

void AppCore::consumeCleanupStream(const std::shared_ptr<CleanupTask>& task,
                                   std::shared_ptr<Channel<CleanupEvent>::Receiver> stream) {
    cleanupStalled_ = false;
    armCleanupDeadline(false, watchdog_.firstTokenDeadlineMs);
    if (task->stop.stop_requested()) {
        finishCleanupTask(task);
        return;
    }
    // The stream blocks while it waits for the service, so it is read on a thread of its own and
    // each event comes back here in order.
    env_.streams.run(Priority::userInitiated, [&main = env_.main, weak = weak_from_this(), task, stream,
                                               taskStop = task->stop](std::stop_token runnerStop) {
        LinkedStop linked(runnerStop, taskStop);
        const std::stop_token stop = taskStop.get_token();
        while (auto event = stream->next(stop)) {
            postIfAlive(main, weak, [task, event = std::move(*event)](AppCore& self) {
                self.cleanupEventArrived(task, event);
            });
        }
        postIfAlive(main, weak, [task](AppCore& self) { self.cleanupEventArrived(task, std::nullopt); });
    });
}

void AppCore::cleanupEventArrived(const std::shared_ptr<CleanupTask>& task,
                                  std::optional<CleanupEvent> event) {
    task->inbox.push_back(std::move(event));
    drainCleanupTask(task);
}

void AppCore::drainCleanupTask(const std::shared_ptr<CleanupTask>& task) {
    while (!task->injecting && !task->finished && !task->inbox.empty()) {
        auto event = std::move(task->inbox.front());
        task->inbox.pop_front();
        // A cancelled consumer sees its stream end; a stalled one drops what still arrives.
        if (!event || task->stop.stop_requested() || cleanupStalled_) {
            finishCleanupTask(task);
            return;
        }
        handleCleanupEvent(task, std::move(*event));
    }
}

void AppCore::handleCleanupEvent(const std::shared_ptr<CleanupTask>& task, CleanupEvent event) {
    if (auto* token = std::get_if<CleanupEvent::Token>(&event.value)) {
        task->accumulated += token->text;
        if (indicatorShowsTranscript_ && indicator_) indicator_->setTranscript(task->accumulated);
        armCleanupDeadline(true, watchdog_.interTokenDeadlineMs);
    } else if (auto* done = std::get_if<CleanupEvent::Done>(&event.value)) {
        const CleanupOutcome outcome(done->fullText);
        if (cleanupDeadline_) cleanupDeadline_->cancel();
        if (const auto* inject = std::get_if<CleanupOutcome::Inject>(&outcome.value)) {
            std::string snapped = dictionarySnapper_ ? dictionarySnapper_->snap(inject->text) : inject->text;
            injectCleanedText(task, std::move(snapped));
        } else {
            Log::cleanup().info("cleanup returned empty/sentinel — nothing to inject");
            if (indicator_) indicator_->show(IndicatorState::hidden());
        }
    } else if (auto* failure = std::get_if<CleanupEvent::Error>(&event.value)) {
        if (cleanupDeadline_) cleanupDeadline_->cancel();
        Log::cleanup().error("cleanup error: {}", failure->error.debugDetail);
        surfaceError(failure->error);
    }
}

void AppCore::finishCleanupTask(const std::shared_ptr<CleanupTask>& task) {
    task->finished = true;
    // Ends the request if the stream is still open (a stalled stream).
    task->stop.request_stop();
    if (cleanupGeneration_ != task->generation) return;  // the handles belong to a newer stream
    if (cleanupDeadline_) {
        cleanupDeadline_->cancel();
        cleanupDeadline_.reset();
    }
    cleanupTask_.reset();
}

void AppCore::armCleanupDeadline(bool hadFirstToken, std::int64_t afterMs) {
    if (cleanupDeadline_) cleanupDeadline_->cancel();
    cleanupDeadline_ = postAfterIfAlive(
        env_.main, std::chrono::milliseconds(afterMs), weak_from_this(),
        [hadFirstToken, afterMs](AppCore& self) { self.cleanupWatchdogFired(hadFirstToken, afterMs); });
}

void AppCore::cleanupWatchdogFired(bool hadFirstToken, std::int64_t afterMs) {
    Log::cleanup().error("client cleanup watchdog fired hadFirstToken={} after {}ms", hadFirstToken, afterMs);
    cleanupStalled_ = true;
    surfaceError(watchdog_.timeoutError(hadFirstToken));
    if (cleanupTask_) cleanupTask_->stop.request_stop();
}

void AppCore::injectCleanedText(const std::shared_ptr<CleanupTask>& task, std::string text) {
    if (!injector_) {
        Log::injector().error("injector missing (init failed?)");
        if (indicator_) indicator_->show(IndicatorState::error("Injection is unavailable. Please relaunch."));
        return;
    }
    Log::injector().info("inject start chars={}", unicode::graphemeCount(text));
    injectionStrategy_->set(std::nullopt);
    task->injecting = true;
    env_.background.run(Priority::userInitiated,
                        [&main = env_.main, weak = weak_from_this(), task, injector = injector_,
                         now = env_.now, text = std::move(text)](std::stop_token runnerStop) {
                            LinkedStop linked(runnerStop, task->stop);
                            // A new session's start cancels the task, and with it what the chain has not
                            // posted yet.
                            const InjectionOutcome outcome = injector->inject(text, task->stop.get_token());
                            const auto returnedAt = static_cast<std::int64_t>(std::floor(now()));
                            postIfAlive(main, weak, [task, text, outcome, returnedAt](AppCore& self) {
                                self.injectionReturned(task, text, outcome, returnedAt);
                            });
                        });
}

void AppCore::injectionReturned(const std::shared_ptr<CleanupTask>& task, const std::string& text,
                                const InjectionOutcome& outcome, std::int64_t returnedAt) {
    task->injecting = false;
    if (task->stop.stop_requested()) {
        Log::injector().info("inject result discarded: new session started mid-inject");
        drainCleanupTask(task);
        return;
    }
    const auto strategy = injectionStrategy_->get();
    const std::string dictationID = env_.makeID();

    if (const auto* undetectable = std::get_if<InjectionOutcome::Undetectable>(&outcome.value)) {
        Log::injector().info("inject undetectable target — consider docs/INJECTION.md entry bundle={}",
                             undetectable->bundleID.value_or("?"));
        if (indicator_) indicator_->show(IndicatorState::notice("Couldn't verify the text landed here."));
    } else if (const auto* error = outcome.error()) {
        if (error->code == TWXError::Code::accessibilityDenied) {
            presentPermissionAlert(Permission::accessibility);
        } else if (indicator_) {
            indicator_->show(IndicatorState::error(error->userMessage));
        }
    } else if (indicator_) {
        indicator_->show(IndicatorState::hidden());
    }

    // The row is queued before the observation starts: the correction it may record refers to it.
    if (store_) {
        DictationLogEntry row;
        row.id = dictationID;
        row.createdAt = returnedAt;
        row.appBundleID = sessionBundleID_;
        row.language = CleanupRequestBody::dominantLanguage(segmentLanguages_);
        row.rawAsr = sessionRawTranscript_;
        row.cleanedText = text;
        row.injectionStrategy = std::string(rawValue(strategy.value_or(InjectionStrategyKind::fail)));
        row.success = !outcome.isFailed();
        store_->dictationLog().insert(row, retainsTranscripts()).onReady([](Outcome<void> written) {
            if (!written.ok())
                Log::store().error("dictation log write failed: {}", describeFailure(written.error()));
        });
    }
    if (outcome.isSucceeded()) startCorrectionObservation(dictationID, text);
    drainCleanupTask(task);
}

// ---- Corrections and the in-memory dictionary

void AppCore::startCorrectionObservation(const std::string& dictationID, const std::string& inserted) {
    if (!correctionObserver_ || !correctionRecorder_) return;
    if (correctionTask_) correctionTask_->request_stop();
    std::stop_source stop;
    correctionTask_ = stop;
    env_.background.run(Priority::utility, [&main = env_.main, weak = weak_from_this(), stop,
                                            observer = correctionObserver_, recorder = correctionRecorder_,
                                            dictationID, inserted,
                                            entries = dictionarySnapEntries_](std::stop_token runnerStop) {
        LinkedStop linked(runnerStop, stop);
        const std::stop_token token = stop.get_token();
        const auto event = observer->observe(inserted, token);
        if (!event || token.stop_requested()) return;
        recorder->record(*event, dictationID);
        if (token.stop_requested()) return;
        const auto suggestion = DictionarySuggester::suggest(event->original, event->correctedText, entries);
        if (!suggestion) return;
        postIfAlive(main, weak, [suggestion = *suggestion](AppCore& self) {
            self.offerDictionarySuggestion(suggestion.phrase, suggestion.canonical);
        });
    });
}

void AppCore::offerDictionarySuggestion(const std::string& phrase, const std::string& canonical) {
    if (sessionActive_) {
        Log::store().info("dictionary suggestion: dropped (superseded by a new dictation)");
        return;
    }
    const bool retain = retainsTranscripts();
    Log::store().info("dictionary suggestion: offer {} → {}", loggable(phrase, retain),
                      loggable(canonical, retain));
    std::weak_ptr<AppCore> weak = weak_from_this();
    env_.suggestions.show(phrase, canonical, [weak, phrase, canonical] {
        if (auto self = weak.lock()) self->addSuggestedTerm(phrase, canonical);
    });
}

void AppCore::addSuggestedTerm(const std::string& phrase, const std::string& canonical) {
    if (!store_) return;
    DictionaryEntry entry;
    entry.id = env_.makeID();
    entry.phrase = phrase;
    entry.canonical = canonical;
    entry.weight = 1.0;
    entry.source = DictionaryEntry::Source::suggested;
    entry.createdAt = nowSeconds();
    entry.updatedAt = entry.createdAt;
    whenReady(env_.main, weak_from_this(), store_->dictionary().save(entry),
              [canonical](AppCore& self, Outcome<void> saved) {
                  if (!saved.ok()) {
                      Log::store().error("dictionary suggestion add failed: {}",
                                         describeFailure(saved.error()));
                      return;
                  }
                  if (self.store_) {
                      postIfAlive(self.env_.main, self.weak_from_this(),
                                  [store = *self.store_](AppCore& core) { core.reloadDictionary(store); });
                  }
                  Log::store().info("dictionary suggestion: added {}",
                                    loggable(canonical, self.retainsTranscripts()));
              });
}

void AppCore::reloadDictionary(const LocalStore& store) {
    struct Loaded {
        std::vector<DictionaryEntry> entries;
        std::vector<std::string> terms;
        std::shared_ptr<const DictionarySnapper> snapper;
    };
    runOffMain(
        env_.background, Priority::userInitiated, env_.main, weak_from_this(), store.dictionary().all(),
        [](std::vector<DictionaryEntry> entries) {
            Loaded loaded;
            loaded.entries = std::move(entries);
            loaded.terms = DictionaryTerms::biasTerms(loaded.entries);
            // Built here, once per load: compiling a large dictionary's patterns is the costly part.
            loaded.snapper = std::make_shared<const DictionarySnapper>(loaded.entries);
            return loaded;
        },
        [](AppCore& self, Outcome<Loaded> outcome) {
            if (!outcome.ok()) {
                Log::store().error("dictionary load failed: {}", describeFailure(outcome.error()));
                return;
            }
            Loaded& loaded = outcome.value();
            self.dictionaryTerms_ = std::move(loaded.terms);
            self.dictionarySnapEntries_ = std::move(loaded.entries);
            self.dictionarySnapper_ = std::move(loaded.snapper);
            Log::store().info("dictionary loaded: {} bias terms", self.dictionaryTerms_.size());
        });
}

// ---- Alerts, windows and permissions

void AppCore::showSignInWindow() {
    env_.windows.showSignInWindow();
}

void AppCore::presentPermissionAlert(Permission permission) {
    if (indicator_) indicator_->show(IndicatorState::hidden());
    const Alert alert = permissionAlert(permission);
    std::weak_ptr<AppCore> weak = weak_from_this();
    env_.alerts.present(alert, [weak, anchor = *alert.anchor](std::size_t button) {
        if (button != 0) return;
        if (auto self = weak.lock()) self->openPrivacyPane(anchor);
    });
}

void AppCore::presentQuotaExceededAlert() {
    if (indicator_) indicator_->show(IndicatorState::hidden());
    env_.alerts.present(quotaExceededAlert(), [](std::size_t) {});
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
}

void AppCore::performMenuAction(MenuAction action) {
    switch (action) {
        case MenuAction::signIn:
            showSignInWindow();
            break;
        case MenuAction::signOut:
            performSignOut();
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
    wipeLocalData();
    authCoordinator_->signOut();
}

void AppCore::wipeLocalData() {
    if (!store_) return;
    whenReady(env_.main, weak_from_this(), store_->wipeAll(), [](AppCore& self, Outcome<void> wiped) {
        if (!wiped.ok()) {
            Log::store().error("sign-out wipe failed: {}", describeFailure(wiped.error()));
            return;
        }
        self.dictionaryTerms_.clear();
        self.dictionarySnapEntries_.clear();
        self.dictionarySnapper_.reset();
        Log::store().info("wiped local data on sign-out (no per-user scoping at v1)");
    });
}

void AppCore::showSettingsWindow() {
    env_.windows.showSettingsWindow();
}

Deferred<bool> AppCore::clearCapturedData() {
    auto answer = std::make_shared<Promise<bool>>();
    auto result = answer->get_future();
    if (!store_) {
        answer->set_value(false);
        return result;
    }
    store_->clearCapturedData().onReady([answer](Outcome<void> cleared) {
        if (!cleared.ok()) {
            Log::store().error("clear captured data failed: {}", describeFailure(cleared.error()));
            answer->set_value(false);
            return;
        }
        Log::store().info("cleared on-device captured data (user request)");
        answer->set_value(true);
    });
    return result;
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
        if (auto self = weak.lock(); self && self->store_) {
            postIfAlive(self->env_.main, weak,
                        [store = *self->store_](AppCore& core) { core.reloadDictionary(store); });
        }
    };
    callbacks.onClearCapturedData = [weak] {
        if (auto self = weak.lock()) return self->clearCapturedData();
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
    return callbacks;
}

std::optional<DictionaryRepository> AppCore::dictionaryRepository() const {
    if (!store_) return std::nullopt;
    return store_->dictionary();
}

void AppCore::quit() {
    finishStoreWrites();
    Log::flushAll();
    env_.exit.exitNow();
}

void AppCore::finishStoreWrites() {
    // The store's promise is to run everything submitted; an end that skipped the queue would drop
    // the last dictation's log row or a dictionary edit. Bounded: a wedged disk must not hold the
    // quit for ever.
    constexpr auto bound = std::chrono::seconds(2);
    if (store_ && !store_->waitForQueued(bound))
        Log::store().error("the store's queued writes did not finish within 2 s of quitting");
}

}  // namespace tellwick
