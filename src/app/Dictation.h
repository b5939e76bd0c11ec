#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/AppEnvironment.h"
#include "app/CorrectionLoop.h"
#include "app/DictionaryCache.h"
#include "app/InjectionStrategyBox.h"
#include "app/UserAlerts.h"
#include "cleanup/CleanupClient.h"
#include "foundation/MainThreadHop.h"
#include "foundation/PermissionProbe.h"
#include "indicator/IndicatorPort.h"
#include "injector/InjectionOutcome.h"
#include "injector/Injector.h"
#include "recognition/ASREvent.h"
#include "store/LocalStore.h"

namespace tellwick {

// One dictation from its start to its log row: what was recognised, the application it was
// dictated into, the cleanup stream with its watchdog, the insertion and the row. The core makes
// one at each start and drops the last one with it: the dropped one's stream and insertion are
// cancelled, and nothing that still arrives for it (the application's id, a stream event, an
// insertion's result) reaches the new one. Confined to the main thread.
class Dictation {
  public:
    // The longest a cleanup request waits for the frontmost application read at the start.
    static constexpr std::chrono::milliseconds frontmostWait{1000};

    // What a dictation works with. All of it outlives the dictation.
    struct Parts {
        AppEnvironment& env;
        IndicatorPort* indicator;
        const bool& indicatorShowsTranscript;
        std::shared_ptr<CleanupClient> cleanup;
        std::shared_ptr<AXValueReading> valueReader;
        std::shared_ptr<Injector> injector;
        std::shared_ptr<InjectionStrategyBox> injectionStrategy;
        const std::optional<LocalStore>& store;
        const DictionaryCache& dictionary;
        CorrectionLoop& corrections;
        UserAlerts& alerts;
    };

    // Starts reading the frontmost application's id off the main thread.
    explicit Dictation(Parts parts);
    // Cancels the stream and the insertion still under way.
    ~Dictation();
    Dictation(const Dictation&) = delete;
    Dictation& operator=(const Dictation&) = delete;

    // The recognition session this dictation's words come from.
    std::uint64_t recognitionSession = 0;

    void countChunk(std::int64_t bytes);
    void logCapturedAudio() const;
    // A partial or a final segment of this dictation.
    void handleTranscript(const ASREvent& event);
    // Recognition is done: the joined segments are cleaned, once the application is known (or
    // has taken too long), then inserted.
    void startCleanup();
    // An error about this dictation that it goes on after (the microphone lost mid-capture). The
    // band stays for its own time: the dictation's end does not take it away.
    void showError(const std::string& message);

  private:
    // The frontmost application has been read, or will not be: a waiting cleanup starts.
    void frontmostSettled();
    void handleCleanupEvent(CleanupEvent event);
    void cleanupStreamEnded();
    void armCleanupDeadline(bool hadFirstToken, std::int64_t afterMs);
    void cleanupWatchdogFired(bool hadFirstToken, std::int64_t afterMs);
    void injectCleanedText(std::string text);
    void injectionReturned(const std::string& text, const InjectionOutcome& outcome, std::int64_t returnedAt);
    void writeLogRow(const std::string& dictationID, const std::string& text, const InjectionOutcome& outcome,
                     std::int64_t returnedAt);
    bool retainsTranscripts() const;
    // Nothing more to show for this dictation; an error it showed hides itself.
    void hideIndicator();

    Parts parts_;
    std::int64_t chunkCount_ = 0;
    std::int64_t byteCount_ = 0;
    std::vector<std::string> finalSegments_;
    std::vector<std::string> segmentLanguages_;
    std::optional<std::string> rawTranscript_;
    std::optional<std::string> bundleID_;
    bool bundlePending_ = false;
    bool cleanupAwaitsFrontmost_ = false;
    std::optional<TaskHandle> frontmostDeadline_;
    bool showedError_ = false;

    // The cleanup stream and the insertion; a stop request cancels both.
    std::stop_source stop_;
    std::string accumulated_;
    bool streamClosed_ = false;  // done, error or the watchdog: later events are dropped
    std::optional<TaskHandle> cleanupDeadline_;

    Lifetime lifetime_;  // what every hop to this dictation checks on the main thread
};

}  // namespace tellwick
