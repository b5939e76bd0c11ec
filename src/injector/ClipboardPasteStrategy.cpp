#include "injector/ClipboardPasteStrategy.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "foundation/Log.h"

namespace tellwick {

namespace {
// The quiet interval is at least this many times the wait for the target's first request.
constexpr int slownessFactor = 3;
}  // namespace

ClipboardPasteStrategy::ClipboardPasteStrategy(std::shared_ptr<PasteboardSnapshotting> pasteboard,
                                               std::function<void()> keyPoster,
                                               std::shared_ptr<Sleeper> sleeper, Options options)
    : pasteboard_(std::move(pasteboard)),
      keyPoster_(std::move(keyPoster)),
      sleeper_(std::move(sleeper)),
      options_(options) {
    if (options_.pollInterval <= std::chrono::milliseconds::zero())
        options_.pollInterval = std::chrono::milliseconds(1);
}

std::optional<TWXError> ClipboardPasteStrategy::inject(const std::string& text, std::stop_token stop) {
    auto& log = Log::injector();
    const auto saved = pasteboard_->snapshot();
    if (!saved)
        log.error("pasteboard snapshot failed — cannot restore; our text may remain on the clipboard");
    pasteboard_->writeString(text);
    const auto own = pasteboard_->changeCount();
    // Counted before the key: a fast target may read before we look again.
    const auto requests = pasteboard_->requestCount();
    keyPoster_();
    waitForThePaste(own, requests, stop);

    if (!saved) return std::nullopt;
    if (pasteboard_->changeCount() == own) {
        pasteboard_->restore(*saved);
    } else {
        log.info("clipboard changed after our paste — skipping restore to preserve the newer content");
    }
    return std::nullopt;
}

// Restoring before the target has read the text would paste the user's old clipboard; restoring
// between two reads of one paste makes Chromium drop it. A target that was slow to start reading
// is as slow between its reads (Chromium building its accessibility tree just after it was first
// asked about spaces the two reads of one paste far beyond the usual interval), so the silence
// waited for grows with how long the first request took to come. Time is counted in polls, so a
// request is seen at the first poll after it and the quiet interval is never shorter than asked.
void ClipboardPasteStrategy::waitForThePaste(std::int64_t ownChange, std::int64_t requestsBefore,
                                             std::stop_token stop) {
    const auto poll = options_.pollInterval;
    std::int64_t seen = requestsBefore;
    std::optional<std::chrono::milliseconds> lastRequestAt;
    auto quiet = options_.quiet;
    for (std::chrono::milliseconds elapsed{0};; elapsed += poll) {
        if (pasteboard_->changeCount() != ownChange) return;
        if (const auto requests = pasteboard_->requestCount(); requests != seen) {
            seen = requests;
            if (!lastRequestAt) quiet = std::max(quiet, slownessFactor * elapsed);
            lastRequestAt = elapsed;
        }
        if (lastRequestAt && elapsed - *lastRequestAt >= quiet) return;
        if (elapsed >= options_.restoreTimeout) return;
        if (!sleeper_->sleepFor(poll, stop)) return;
    }
}

}  // namespace tellwick
