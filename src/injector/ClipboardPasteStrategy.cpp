#include "injector/ClipboardPasteStrategy.h"

#include <chrono>
#include <optional>

#include "foundation/Log.h"

namespace tellwick {

ClipboardPasteStrategy::ClipboardPasteStrategy(std::shared_ptr<PasteboardSnapshotting> pasteboard,
                                               std::function<void()> keyPoster,
                                               std::shared_ptr<Sleeper> sleeper, FieldContent fieldContent,
                                               Options options)
    : pasteboard_(std::move(pasteboard)),
      keyPoster_(std::move(keyPoster)),
      sleeper_(std::move(sleeper)),
      fieldContent_(std::move(fieldContent)),
      options_(options) {
    if (options_.pollInterval <= std::chrono::milliseconds::zero())
        options_.pollInterval = std::chrono::milliseconds(1);
}

std::optional<TWXError> ClipboardPasteStrategy::inject(const std::string& text, std::stop_token stop) {
    auto& log = Log::injector();
    const auto saved = pasteboard_->snapshot();
    if (!saved)
        log.error("pasteboard snapshot failed — cannot restore; our text may remain on the clipboard");
    const auto fieldBefore = fieldContent_();
    pasteboard_->writeString(text);
    const auto own = pasteboard_->changeCount();
    // Counted before the key: a fast target may read before we look again.
    const auto requests = pasteboard_->requestCount();
    keyPoster_();
    waitForThePaste(fieldBefore, own, requests, stop);

    if (!saved) return std::nullopt;
    if (pasteboard_->changeCount() == own) {
        pasteboard_->restore(*saved);
    } else {
        log.info("clipboard changed after our paste — skipping restore to preserve the newer content");
    }
    return std::nullopt;
}

// An X11 target reads our text only when it pastes, and may read it more than once: Chromium reads
// the clipboard for the page's paste event, runs the page's handler (which takes as long as the
// page likes), then reads it again to insert, and drops the paste if the clipboard's owner changed
// in between. No pattern of requests says that a paste is over; the field does. So our text stays
// until the focused field has changed after the target read it, and where the field cannot be
// read, until the bound.
void ClipboardPasteStrategy::waitForThePaste(const std::optional<std::string>& fieldBefore,
                                             std::int64_t ownChange, std::int64_t requestsBefore,
                                             std::stop_token stop) {
    const auto poll = options_.pollInterval;
    for (std::chrono::milliseconds elapsed{0};; elapsed += poll) {
        if (pasteboard_->changeCount() != ownChange) return;
        // A field that changed before the target asked for anything changed for another reason.
        if (fieldBefore && pasteboard_->requestCount() != requestsBefore) {
            if (const auto now = fieldContent_(); now && *now != *fieldBefore) return;
        }
        if (elapsed >= options_.restoreTimeout) return;
        if (!sleeper_->sleepFor(poll, stop)) return;
    }
}

}  // namespace tellwick
