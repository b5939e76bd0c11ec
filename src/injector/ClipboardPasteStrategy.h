#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "foundation/Sleeper.h"
#include "injector/InjectionStrategy.h"
#include "injector/PasteboardSnapshotting.h"

namespace tellwick {

// Puts the text on the clipboard, posts the paste shortcut, and puts the user's clipboard back
// once the target has read the text and gone quiet (or a bounded wait ran out), unless somebody
// else wrote to the clipboard meanwhile.
class ClipboardPasteStrategy final : public InjectionStrategy {
  public:
    struct Options {
        // The user's clipboard comes back at the latest this long after the paste key...
        std::chrono::milliseconds restoreTimeout{2000};
        // ...and before that only once the target has asked for nothing for this long after its
        // last request (longer for a target that was slow to ask at all). A paste may read the clipboard more
        // than once (Chromium inserts what its second read returned) and drops or mixes up the paste if the
        // owner changes in between; a loaded machine can space the reads out well beyond the few milliseconds
        // they take when idle.
        std::chrono::milliseconds quiet{300};
        // How often the requests are counted (zero: every millisecond).
        std::chrono::milliseconds pollInterval{10};
    };

    ClipboardPasteStrategy(std::shared_ptr<PasteboardSnapshotting> pasteboard,
                           std::function<void()> keyPoster, std::shared_ptr<Sleeper> sleeper)
        : ClipboardPasteStrategy(std::move(pasteboard), std::move(keyPoster), std::move(sleeper), Options{}) {
    }
    ClipboardPasteStrategy(std::shared_ptr<PasteboardSnapshotting> pasteboard,
                           std::function<void()> keyPoster, std::shared_ptr<Sleeper> sleeper,
                           Options options);

    InjectionStrategyKind kind() const override { return InjectionStrategyKind::clipboardPaste; }
    std::optional<TWXError> inject(const std::string& text, std::stop_token stop) override;

  private:
    // Returns when the target has gone quiet, the bound ran out, somebody else took the clipboard
    // or `stop` was requested.
    void waitForThePaste(std::int64_t ownChange, std::int64_t requestsBefore, std::stop_token stop);

    std::shared_ptr<PasteboardSnapshotting> pasteboard_;
    std::function<void()> keyPoster_;
    std::shared_ptr<Sleeper> sleeper_;
    Options options_;
};

}  // namespace tellwick
