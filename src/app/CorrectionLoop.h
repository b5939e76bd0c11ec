#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "app/AppEnvironment.h"
#include "app/DictionaryCache.h"
#include "corrections/CorrectionObserver.h"
#include "corrections/CorrectionRecorder.h"
#include "store/LocalStore.h"

namespace tellwick {

// What follows an insertion that landed: the field is watched for the user's edit, the edit is
// recorded as a correction, the dictionary term it suggests is offered, and the user's yes adds
// the term. One observation at a time; confined to the main thread.
class CorrectionLoop : public std::enable_shared_from_this<CorrectionLoop> {
  public:
    // `dictating` tells whether a dictation is under way: an offer never interrupts one.
    CorrectionLoop(AppEnvironment env, std::shared_ptr<DictionaryCache> dictionary,
                   std::function<bool()> dictating);

    // Observation and the added terms need the store; until it opens they do nothing.
    void storeOpened(const LocalStore& store, std::shared_ptr<AXValueReading> reader,
                     std::shared_ptr<Sleeper> sleeper);

    // Watches the focused field for an edit of `inserted`, ending the observation before it.
    void startCorrectionObservation(const std::string& dictationID, const std::string& inserted);
    // Ends the observation under way, if any (a new dictation started).
    void cancelObservation();
    void offerDictionarySuggestion(const std::string& phrase, const std::string& canonical);
    void addSuggestedTerm(const std::string& phrase, const std::string& canonical);

  private:
    bool retainsTranscripts() const;

    AppEnvironment env_;
    std::shared_ptr<DictionaryCache> dictionary_;
    std::function<bool()> dictating_;
    std::optional<LocalStore> store_;
    std::shared_ptr<CorrectionObserver> observer_;
    std::shared_ptr<CorrectionRecorder> recorder_;
    std::optional<std::stop_source> observation_;
};

}  // namespace tellwick
