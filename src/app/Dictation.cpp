/*
 * Carries one dictation from recognition to the inserted text and its log row. The constructor
 * asks the value reader for the frontmost application off the main thread; handleTranscript
 * collects final segments; startCleanup joins them and streams the cleanup request, waiting a
 * bounded time for the application if it is still unknown. Tokens rearm a watchdog until the done
 * event, whose text goes through the dictionary's snap to the injector on a background task;
 * injectionReturned shows the outcome, queues the log row and, on success, starts correction
 * observation. Callbacks hop to the main thread and are dropped once `lifetime_` reports the
 * dictation gone.
 */
#include "app/Dictation.h"

#include <cmath>
#include <utility>

#include "app/LoggableWords.h"
#include "cleanup/CleanupOutcome.h"
#include "cleanup/CleanupRequestBody.h"
#include "cleanup/CleanupStreamWatchdog.h"
#include "cleanup/Transcript.h"
#include "foundation/AppPreferences.h"
#include "foundation/LinkedStop.h"
#include "foundation/Log.h"
#include "foundation/OffMain.h"
#include "text/Unicode.h"

namespace tellwick {

namespace {

using Priority = BackgroundRunner::Priority;

// firstTokenDeadlineMs bounds the wait for the first cleanup token and interTokenDeadlineMs each
// gap after it; timeoutError tells which one lapsed.
constexpr CleanupStreamWatchdog kWatchdog{8000, 20000};

}  // namespace

Dictation::Dictation(Parts parts) : parts_(std::move(parts)) {
    // The reader answers on its own thread, which may be busy with an accessibility call, so the
    // main thread does not wait for it: the answer lands when it comes, for this dictation only.
    // The cleanup request waits for it (bounded) if it has not come by then.
    if (!parts_.valueReader) return;
    // Set before asking so startCleanup knows to wait; with no reader it stays false and the
    // cleanup goes ahead with the bundle unknown.
    bundlePending_ = true;
    runOffMain(
        parts_.env.background, Priority::userInitiated, parts_.env.main, lifetime_,
        [reader = parts_.valueReader] { return reader->frontmostBundleID(); },
        [this](Outcome<std::optional<std::string>> frontmost) {
            // Once the deadline has settled the application, a late answer is ignored, so
            // bundleID_ never changes after the request has read it.
            if (!bundlePending_) return;
            // A failed read leaves the bundle unknown but still settles, so the cleanup does not
            // keep waiting.
            if (frontmost.ok()) bundleID_ = frontmost.value();
            frontmostSettled();
        });
}

Dictation::~Dictation() {
    // Ends the cleanup stream and any insertion this dictation began; cancelling both deadlines
    // keeps their callbacks from running after destruction.
    stop_.request_stop();
    if (frontmostDeadline_) frontmostDeadline_->cancel();
    if (cleanupDeadline_) cleanupDeadline_->cancel();
}

bool Dictation::retainsTranscripts() const {
    return AppPreferences::transcriptRetention(parts_.env.defaults);
}

void Dictation::showError(const std::string& message) {
    // Remembered so a later hideIndicator leaves the error showing.
    showedError_ = true;
    if (parts_.indicator) parts_.indicator->show(IndicatorState::error(message));
}

void Dictation::hideIndicator() {
    if (parts_.indicator && !showedError_) parts_.indicator->show(IndicatorState::hidden());
}

// ---- Capture and recognition

void Dictation::countChunk(std::int64_t bytes) {
    chunkCount_ += 1;
    byteCount_ += bytes;
}

void Dictation::logCapturedAudio() const {
    // 32000 bytes per second is 16 kHz at two bytes a sample, so 64000 bytes logs as ~2.00s.
    Log::audio().info("Captured {} chunks, {} bytes (~{:.2f}s of 16 kHz mono)", chunkCount_, byteCount_,
                      static_cast<double>(byteCount_) / 32000.0);
}

void Dictation::handleTranscript(const ASREvent& event) {
    // Partial and final text reach the indicator only when it shows the transcript; finals are
    // kept either way.
    IndicatorPort* indicator = parts_.indicatorShowsTranscript ? parts_.indicator : nullptr;
    if (const auto* partial = std::get_if<ASREvent::Partial>(&event.value)) {
        if (indicator) indicator->setTranscript(partial->text);
    } else if (const auto* final = std::get_if<ASREvent::Final>(&event.value)) {
        if (indicator) indicator->setTranscript(final->text);
        // Only finals make the transcript; a segment's language, when recognition gives one, feeds
        // the request and the row's dominant language, so the two lists may differ in length.
        finalSegments_.push_back(final->text);
        if (final->language) segmentLanguages_.push_back(*final->language);
        Log::asr().info("ASR final: {}", loggableWords(final->text, retainsTranscripts()));
    }
}

// ---- Cleanup stream and watchdog

void Dictation::startCleanup() {
    IndicatorPort* indicator = parts_.indicator;
    const std::string transcript = Transcript::join(finalSegments_);
    // Nothing heard: no request is made, and the indicator hides unless an error is up.
    if (transcript.empty()) {
        Log::cleanup().info("cleanup skipped: empty transcript after trim");
        hideIndicator();
        return;
    }
    if (!parts_.cleanup) {
        Log::cleanup().error("cleanup client missing (init failed?)");
        if (indicator) indicator->show(IndicatorState::error("Cleanup is unavailable. Please relaunch."));
        return;
    }
    // startCleanup can run twice: the first call arms the wait and returns, and frontmostSettled
    // calls it again on the reader's answer or the deadline, whichever comes first.
    if (bundlePending_) {
        // The tone follows this dictation's application: the request waits for it, not for ever.
        if (!cleanupAwaitsFrontmost_) {
            cleanupAwaitsFrontmost_ = true;
            frontmostDeadline_ = postAfterIfAlive(parts_.env.main, frontmostWait, lifetime_, [this] {
                if (!bundlePending_) return;
                Log::cleanup().info("frontmost application unknown after {} ms", frontmostWait.count());
                frontmostSettled();
            });
        }
        return;
    }
    // Kept as the row's raw recognition text.
    rawTranscript_ = transcript;
    CleanupRequestContext context;
    context.bundleID = bundleID_;
    context.segmentLanguages = segmentLanguages_;
    // Terms are read at request time, not at dictation start.
    context.dictionaryTerms = parts_.dictionary.terms();
    context.scriptPreference =
        std::string(AppPreferences::rawValue(AppPreferences::scriptPreference(parts_.env.defaults)));
    const CleanupRequestBody body(transcript, context);
    Log::cleanup().info("cleanup start tone={} lang={} script={} chars={} bundle={}", body.tone,
                        body.language, body.scriptPreference, unicode::graphemeCount(transcript),
                        bundleID_.value_or("?"));
    // The first deadline runs from the request until the first token.
    armCleanupDeadline(false, kWatchdog.firstTokenDeadlineMs);
    // The events come on the client's thread; each hops here in order, to this dictation only.
    MainExecutor& main = parts_.env.main;
    // The sink runs on the client's thread and touches `this` only inside the posted task, after
    // the tracker shows the dictation alive.
    const std::weak_ptr<void> alive = lifetime_.tracker();
    parts_.cleanup->stream(
        body,
        CleanupSink{[&main, alive, this](CleanupEvent event) {
                        postIfAlive(main, alive, [this, event = std::move(event)]() mutable {
                            handleCleanupEvent(std::move(event));
                        });
                    },
                    [&main, alive, this] { postIfAlive(main, alive, [this] { cleanupStreamEnded(); }); }},
        stop_.get_token());
}

void Dictation::frontmostSettled() {
    // Cleared first, so whichever of the reader's answer and the deadline comes second does
    // nothing.
    bundlePending_ = false;
    if (frontmostDeadline_) {
        frontmostDeadline_->cancel();
        frontmostDeadline_.reset();
    }
    // Cleanup starts here only if startCleanup already ran and waited; otherwise it reads
    // bundleID_ when it runs.
    if (cleanupAwaitsFrontmost_) {
        cleanupAwaitsFrontmost_ = false;
        startCleanup();
    }
}

void Dictation::handleCleanupEvent(CleanupEvent event) {
    // A stalled stream drops what still arrives; a finished one has nothing more to say.
    if (streamClosed_) return;
    if (auto* token = std::get_if<CleanupEvent::Token>(&event.value)) {
        // Tokens append in arrival order, which the in-order hops keep.
        accumulated_ += token->text;
        if (parts_.indicatorShowsTranscript && parts_.indicator)
            parts_.indicator->setTranscript(accumulated_);
        // Each token replaces the deadline with the gap deadline, so the watchdog measures the
        // time since the last token.
        armCleanupDeadline(true, kWatchdog.interTokenDeadlineMs);
        return;
    }
    // Any event other than a token closes the stream: later events are dropped.
    streamClosed_ = true;
    if (cleanupDeadline_) cleanupDeadline_->cancel();
    if (auto* done = std::get_if<CleanupEvent::Done>(&event.value)) {
        const CleanupOutcome outcome(done->fullText);
        if (const auto* inject = std::get_if<CleanupOutcome::Inject>(&outcome.value)) {
            injectCleanedText(parts_.dictionary.snap(inject->text));
        } else {
            Log::cleanup().info("cleanup returned empty/sentinel — nothing to inject");
            hideIndicator();
        }
    } else if (auto* failure = std::get_if<CleanupEvent::Error>(&event.value)) {
        Log::cleanup().error("cleanup error: {}", failure->error.debugDetail);
        // Errors go to the alerts, not the indicator.
        parts_.alerts.surfaceError(failure->error);
    }
}

void Dictation::cleanupStreamEnded() {
    // A stream that ends without its done or error (cancelled) leaves no watchdog behind.
    streamClosed_ = true;
    if (cleanupDeadline_) {
        cleanupDeadline_->cancel();
        cleanupDeadline_.reset();
    }
}

void Dictation::armCleanupDeadline(bool hadFirstToken, std::int64_t afterMs) {
    // Only one deadline is live: arming cancels the one before.
    if (cleanupDeadline_) cleanupDeadline_->cancel();
    cleanupDeadline_ =
        postAfterIfAlive(parts_.env.main, std::chrono::milliseconds(afterMs), lifetime_,
                         [this, hadFirstToken, afterMs] { cleanupWatchdogFired(hadFirstToken, afterMs); });
}

void Dictation::cleanupWatchdogFired(bool hadFirstToken, std::int64_t afterMs) {
    Log::cleanup().error("client cleanup watchdog fired hadFirstToken={} after {}ms", hadFirstToken, afterMs);
    // Closed before the stop, so events still queued from the stream are dropped by
    // handleCleanupEvent.
    streamClosed_ = true;
    parts_.alerts.surfaceError(kWatchdog.timeoutError(hadFirstToken));
    // Ends the request: no insertion can be under way before the done.
    stop_.request_stop();
}

// ---- Insertion and the log row

void Dictation::injectCleanedText(std::string text) {
    if (!parts_.injector) {
        Log::injector().error("injector missing (init failed?)");
        if (parts_.indicator)
            parts_.indicator->show(IndicatorState::error("Injection is unavailable. Please relaunch."));
        return;
    }
    Log::injector().info("inject start chars={}", unicode::graphemeCount(text));
    // Cleared before the chain runs, so the row reads only what this insertion's chain sets.
    parts_.injectionStrategy->set(std::nullopt);
    parts_.env.background.run(
        Priority::userInitiated,
        [&main = parts_.env.main, alive = lifetime_.tracker(), this, stop = stop_, injector = parts_.injector,
         now = parts_.env.now, text = std::move(text)](std::stop_token runnerStop) {
            LinkedStop linked(runnerStop, stop);
            // The next dictation's start cancels this one, and with it what the chain has not
            // posted yet; the result then belongs to no one.
            const InjectionOutcome outcome = injector->inject(text, stop.get_token());
            if (stop.stop_requested()) {
                Log::injector().info("inject result discarded: new session started mid-inject");
                return;
            }
            // Taken when the chain returns, in whole floored seconds; it becomes the row's
            // createdAt.
            const auto returnedAt = static_cast<std::int64_t>(std::floor(now()));
            postIfAlive(main, alive,
                        [this, text, outcome, returnedAt] { injectionReturned(text, outcome, returnedAt); });
        });
}

void Dictation::injectionReturned(const std::string& text, const InjectionOutcome& outcome,
                                  std::int64_t returnedAt) {
    // One new ID links the log row and any correction recorded against it.
    const std::string dictationID = parts_.env.makeID();
    IndicatorPort* indicator = parts_.indicator;
    if (const auto* undetectable = std::get_if<InjectionOutcome::Undetectable>(&outcome.value)) {
        Log::injector().info("inject undetectable target — consider docs/INJECTION.md entry bundle={}",
                             undetectable->bundleID.value_or("?"));
        if (indicator) indicator->show(IndicatorState::notice("Couldn't verify the text landed here."));
    } else if (const auto* error = outcome.error()) {
        // Denied accessibility shows the permission alert instead of an indicator error.
        if (error->code == TWXError::Code::accessibilityDenied) {
            parts_.alerts.presentPermissionAlert(Permission::accessibility);
        } else if (indicator) {
            indicator->show(IndicatorState::error(error->userMessage));
        }
    } else {
        hideIndicator();
    }
    // The row is queued before the observation starts: the correction it may record refers to it.
    writeLogRow(dictationID, text, outcome, returnedAt);
    // The row's success follows isFailed while observation needs isSucceeded, so an outcome can be
    // logged as a success yet start no observation.
    if (outcome.isSucceeded()) parts_.corrections.startCorrectionObservation(dictationID, text);
}

void Dictation::writeLogRow(const std::string& dictationID, const std::string& text,
                            const InjectionOutcome& outcome, std::int64_t returnedAt) {
    // Without a store no row is written.
    if (!parts_.store) return;
    const auto strategy = parts_.injectionStrategy->get();
    DictationLogEntry row;
    row.id = dictationID;
    row.createdAt = returnedAt;
    row.appBundleID = bundleID_;
    row.language = CleanupRequestBody::dominantLanguage(segmentLanguages_);
    row.rawAsr = rawTranscript_;
    row.cleanedText = text;
    // A strategy the chain never reported is logged as fail.
    row.injectionStrategy = std::string(rawValue(strategy.value_or(InjectionStrategyKind::fail)));
    row.success = !outcome.isFailed();
    // The write is queued; a failure is only logged, and the user sees nothing.
    parts_.store->dictationLog().insert(row, retainsTranscripts()).onReady([](Outcome<void> written) {
        if (!written.ok())
            Log::store().error("dictation log write failed: {}", describeFailure(written.error()));
    });
}

}  // namespace tellwick
