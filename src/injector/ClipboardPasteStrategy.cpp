#include "injector/ClipboardPasteStrategy.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "foundation/Log.h"
#include "injector/InjectionErrors.h"
#include "injector/Stopwatch.h"

namespace tellwick {

namespace {
using ms = std::chrono::milliseconds;
}  // namespace

ClipboardPasteStrategy::ClipboardPasteStrategy(std::shared_ptr<PasteboardSnapshotting> pasteboard,
                                               KeyPoster keyPoster, std::shared_ptr<Sleeper> sleeper,
                                               UptimeClock clock, FieldLook fieldLook, Options options)
    : pasteboard_(std::move(pasteboard)),
      keyPoster_(std::move(keyPoster)),
      sleeper_(std::move(sleeper)),
      clock_(std::move(clock)),
      fieldLook_(std::move(fieldLook)),
      options_(options) {
    if (options_.pollInterval <= std::chrono::milliseconds::zero())
        options_.pollInterval = std::chrono::milliseconds(1);
}

InjectionStrategy::Posted ClipboardPasteStrategy::post(const std::string& text, std::stop_token stop,
                                                       const FieldSeen& seen) {
    auto& log = Log::injector();
    const auto saved = pasteboard_->snapshot();
    if (!saved)
        log.error("pasteboard snapshot failed — cannot restore; our text may remain on the clipboard");
    const auto fieldBefore = fieldLook_(options_.restoreTimeout);
    pasteboard_->writeString(text);
    const auto own = pasteboard_->changeCount();
    // Counted before the key: a fast target may read before we look again.
    const auto requests = pasteboard_->requestCount();
    const bool keyWent = keyPoster_();
    if (keyWent) waitForThePaste(fieldBefore, own, requests, stop, seen);

    if (saved) {
        if (pasteboard_->changeCount() == own) {
            pasteboard_->restore(*saved);
        } else {
            log.info("clipboard changed after our paste — skipping restore to preserve the newer content");
        }
    }
    if (keyWent) return {};
    log.error("keyboard held by another client — paste key not posted");
    return {{}, keyboardTakenError("keyboard grabbed by another client before the paste key")};
}

// An X11 target reads our text only when it pastes, and may read it more than once: Chromium reads
// the clipboard for the page's paste event, runs the page's handler (which takes as long as the
// page likes, or refuses the paste), then reads it again to insert, and drops the paste if the
// clipboard's owner changed in between. No pattern of requests says that a paste is over; the
// field does. So our text stays until the focused field has changed after the target read it,
// and where the field cannot be read, until the bound.
void ClipboardPasteStrategy::waitForThePaste(const std::optional<FieldContent>& fieldBefore,
                                             std::int64_t ownChange, std::int64_t requestsBefore,
                                             std::stop_token stop, const FieldSeen& seen) {
    const Stopwatch sinceKey(clock_);
    const auto left = [&] { return options_.restoreTimeout - sinceKey.elapsed(); };
    for (;;) {
        if (pasteboard_->changeCount() != ownChange) return;
        // A field that changed before the target asked for anything changed for another reason.
        // A look may take no longer than the bound leaves (a loaded target answers slowly): the
        // user's clipboard comes back in time all the same.
        if (fieldBefore && pasteboard_->requestCount() != requestsBefore && left() > ms::zero()) {
            const auto now = fieldLook_(left());
            if (now && now->value && seen) seen(*now->value);
            if (now && now->shown != fieldBefore->shown) return;
        }
        const auto rest = left();
        if (rest <= ms::zero()) return;
        if (!sleeper_->sleepFor(std::min(options_.pollInterval, rest), stop)) return;
    }
}

}  // namespace tellwick
