/*
 * Runs what follows a landed insertion. startCorrectionObservation gives one background task the
 * inserted text and a snapshot of the dictionary entries; the task waits for the user's edit,
 * records it and looks for a suggestion, which hops back to the main thread. There it is offered
 * unless a dictation is under way, and acceptance saves the term and reloads the in-memory
 * dictionary. storeOpened must come first: until it sets the store, observer and recorder,
 * observations and added terms do nothing.
 */
#include "app/CorrectionLoop.h"

#include <cmath>
#include <utility>

#include "app/LoggableWords.h"
#include "corrections/DictionarySuggester.h"
#include "foundation/AppPreferences.h"
#include "foundation/LinkedStop.h"
#include "foundation/Log.h"
#include "foundation/MainThreadHop.h"
#include "foundation/OffMain.h"

namespace tellwick {

CorrectionLoop::CorrectionLoop(AppEnvironment env, std::shared_ptr<DictionaryCache> dictionary,
                               std::function<bool()> dictating)
    : env_(std::move(env)), dictionary_(std::move(dictionary)), dictating_(std::move(dictating)) {}

bool CorrectionLoop::retainsTranscripts() const {
    // Read on each call, so a change of the preference applies to the next log line.
    return AppPreferences::transcriptRetention(env_.defaults);
}

void CorrectionLoop::storeOpened(const LocalStore& store, std::shared_ptr<AXValueReading> reader,
                                 std::shared_ptr<Sleeper> sleeper) {
    store_ = store;
    observer_ = std::make_shared<CorrectionObserver>(std::move(reader), std::move(sleeper));
    // The recorder gets the preference as a function over the defaults, so each record reads the
    // current setting, not the one at opening.
    recorder_ = std::make_shared<CorrectionRecorder>(
        store, [&defaults = env_.defaults] { return AppPreferences::transcriptRetention(defaults); },
        env_.now, env_.makeID);
}

void CorrectionLoop::cancelObservation() {
    if (observation_) {
        // Only signals the task, which stops at its next check; resetting makes a second cancel a
        // no-op.
        observation_->request_stop();
        observation_.reset();
    }
}

void CorrectionLoop::startCorrectionObservation(const std::string& dictationID, const std::string& inserted) {
    if (!observer_ || !recorder_) return;
    // The earlier task is signalled but not waited for; it may still finish the step it is in.
    if (observation_) observation_->request_stop();
    std::stop_source stop;
    observation_ = stop;
    env_.background.run(
        BackgroundRunner::Priority::utility,
        [&main = env_.main, weak = weak_from_this(), stop, observer = observer_, recorder = recorder_,
         dictationID, inserted, entries = dictionary_->snapEntries()](std::stop_token runnerStop) {
            // The checks below read only this observation's token, so the runner's stop reaches
            // them through `linked`.
            LinkedStop linked(runnerStop, stop);
            const std::stop_token token = stop.get_token();
            const auto event = observer->observe(inserted, token);
            // No edit seen, or a newer observation took over: nothing is recorded.
            if (!event || token.stop_requested()) return;
            recorder->record(*event, dictationID);
            // Checked again after the write, so a stopped observation offers nothing.
            if (token.stop_requested()) return;
            const auto suggestion =
                DictionarySuggester::suggest(event->original, event->correctedText, entries);
            if (!suggestion) return;
            // The offer runs on the main thread, and only while the loop still exists.
            postIfAlive(main, weak, [suggestion = *suggestion](CorrectionLoop& self) {
                self.offerDictionarySuggestion(suggestion.phrase, suggestion.canonical);
            });
        });
}

void CorrectionLoop::offerDictionarySuggestion(const std::string& phrase, const std::string& canonical) {
    // Asked when the offer arrives, not when observation began: a suggestion landing during a new
    // dictation is dropped, not kept for later.
    if (dictating_()) {
        Log::store().info("dictionary suggestion: dropped (superseded by a new dictation)");
        return;
    }
    const bool retain = retainsTranscripts();
    Log::store().info("dictionary suggestion: offer {} → {}", loggableWords(phrase, retain),
                      loggableWords(canonical, retain));
    // The accept callback holds the loop weakly, so a choice made after the loop is gone does
    // nothing.
    std::weak_ptr<CorrectionLoop> weak = weak_from_this();
    env_.suggestions.show(phrase, canonical, [weak, phrase, canonical] {
        if (auto self = weak.lock()) self->addSuggestedTerm(phrase, canonical);
    });
}

void CorrectionLoop::addSuggestedTerm(const std::string& phrase, const std::string& canonical) {
    // Before storeOpened there is nowhere to save, so the acceptance is ignored.
    if (!store_) return;
    DictionaryEntry entry;
    entry.id = env_.makeID();
    entry.phrase = phrase;
    entry.canonical = canonical;
    entry.weight = 1.0;
    entry.source = DictionaryEntry::Source::suggested;
    // Whole seconds of the wall clock, floored (1700.9 becomes 1700); created and updated start
    // equal.
    entry.createdAt = static_cast<std::int64_t>(std::floor(env_.now()));
    entry.updatedAt = entry.createdAt;
    // The save's result is handled on the main thread, only while the loop lives.
    whenReady(
        env_.main, weak_from_this(), store_->dictionary().save(entry),
        [canonical](CorrectionLoop& self, Outcome<void> saved) {
            if (!saved.ok()) {
                Log::store().error("dictionary suggestion add failed: {}", describeFailure(saved.error()));
                return;
            }
            // Only a successful save reloads the cache, on the main thread and only if the cache
            // still exists; the store is copied into the task now.
            postIfAlive(
                self.env_.main, std::weak_ptr<DictionaryCache>(self.dictionary_),
                [store = *self.store_](DictionaryCache& dictionary) { dictionary.reloadDictionary(store); });
            Log::store().info("dictionary suggestion: added {}",
                              loggableWords(canonical, self.retainsTranscripts()));
        });
}

}  // namespace tellwick
