#include "injector/ClipboardPasteStrategy.h"

#include <chrono>

#include "foundation/Log.h"

namespace tellwick {

ClipboardPasteStrategy::ClipboardPasteStrategy(std::shared_ptr<PasteboardSnapshotting> pasteboard,
                                               std::function<void()> keyPoster,
                                               std::shared_ptr<Sleeper> sleeper,
                                               std::uint64_t restoreTimeoutNs, std::uint64_t pollIntervalNs)
    : pasteboard_(std::move(pasteboard)),
      keyPoster_(std::move(keyPoster)),
      sleeper_(std::move(sleeper)),
      restoreTimeoutNs_(restoreTimeoutNs),
      pollIntervalNs_(pollIntervalNs > 0 ? pollIntervalNs : 1'000'000) {}

std::optional<TWXError> ClipboardPasteStrategy::inject(const std::string& text, std::stop_token stop) {
    auto& log = Log::injector();
    const auto saved = pasteboard_->snapshot();
    if (!saved)
        log.error("pasteboard snapshot failed — cannot restore; our text may remain on the clipboard");
    pasteboard_->writeString(text);
    const auto own = pasteboard_->changeCount();
    const auto delivered = pasteboard_->deliveryCount();
    keyPoster_();

    // Restoring before the target fetched the text would paste the user's old clipboard.
    const auto poll =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(pollIntervalNs_));
    for (std::uint64_t waited = 0; waited < restoreTimeoutNs_; waited += pollIntervalNs_) {
        if (pasteboard_->deliveryCount() != delivered || pasteboard_->changeCount() != own) break;
        if (!sleeper_->sleepFor(poll, stop)) break;
    }

    if (!saved) return std::nullopt;
    if (pasteboard_->changeCount() == own) {
        pasteboard_->restore(*saved);
    } else {
        log.info("clipboard changed after our paste — skipping restore to preserve the newer content");
    }
    return std::nullopt;
}

}  // namespace tellwick
