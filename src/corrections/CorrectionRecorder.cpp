/*
 * Persists an observed correction. Both record overloads check the retention setting, and the
 * first computes the token diff itself. write encodes the diff to JSON and inserts a correction
 * row, waiting for the store. Every failure is logged and returned as false, so callers get one
 * bool for skipped, refused and failed writes.
 */
#include "corrections/CorrectionRecorder.h"

#include <cstdint>
#include <exception>

#include "foundation/Log.h"

namespace tellwick {

CorrectionRecorder::CorrectionRecorder(LocalStore store, std::function<bool()> retentionEnabled,
                                       WallClock clock, IdMaker makeID)
    : store_(std::move(store)),
      retentionEnabled_(std::move(retentionEnabled)),
      clock_(std::move(clock)),
      makeID_(std::move(makeID)) {}

// The setting is asked on each call, so turning retention off takes effect at the next record.
bool CorrectionRecorder::retained() const {
    if (retentionEnabled_()) return true;
    Log::store().info("correction capture: retention off — not persisted");
    return false;
}

bool CorrectionRecorder::record(const CorrectionEvent& event,
                                const std::optional<std::string>& dictationID) const {
    // Checked first, so no diff is computed for text that will not be kept.
    if (!retained()) return false;
    const auto diff = CorrectionDiff::compute(event.original, event.correctedText);
    if (!diff) {
        // Only the sizes: the texts are what the user dictated.
        Log::store().warn("correction capture: texts too long to compare ({} and {} bytes) — not persisted",
                          event.original.size(), event.correctedText.size());
        return false;
    }
    return write(event, *diff, dictationID);
}

bool CorrectionRecorder::record(const CorrectionEvent& event, const CorrectionDiff& diff,
                                const std::optional<std::string>& dictationID) const {
    // Short-circuits: with retention off, nothing is encoded or written.
    return retained() && write(event, diff, dictationID);
}

bool CorrectionRecorder::write(const CorrectionEvent& event, const CorrectionDiff& diff,
                               const std::optional<std::string>& dictationID) const {
    std::string json;
    try {
        // Encoded before the id and clock are taken, so a failed encode makes no id.
        json = diff.jsonString();
    } catch (const std::exception& error) {
        Log::store().error("correction diff encode failed: {}", error.what());
        return false;
    }
    CorrectionEntry entry{
        .id = makeID_(),
        .dictationID = dictationID,
        .originalText = event.original,
        .correctedText = event.correctedText,
        .diff = std::move(json),
        .capturedAt = static_cast<std::int64_t>(clock_()),  // the cast truncates toward zero
    };
    try {
        // get() makes the call wait for the store's answer; an exception from insert or get is
        // logged and turned into false.
        store_.corrections().insert(std::move(entry)).get();
    } catch (const std::exception& error) {
        Log::store().error("correction write failed: {}", error.what());
        return false;
    }
    return true;
}

}  // namespace tellwick
