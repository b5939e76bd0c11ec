#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "foundation/Sleeper.h"
#include "injector/InjectionStrategy.h"
#include "injector/PasteboardSnapshotting.h"

namespace tellwick {

// Puts the text on the clipboard, posts the paste shortcut, and puts the user's clipboard back
// once the paste is over (or a bounded wait ran out), unless somebody else wrote to the clipboard
// meanwhile.
class ClipboardPasteStrategy final : public InjectionStrategy {
  public:
    struct Options {
        // The user's clipboard comes back at the latest this long after the paste key.
        std::chrono::milliseconds restoreTimeout{2000};
        // How often the target's requests and the focused field are looked at (zero: every
        // millisecond).
        std::chrono::milliseconds pollInterval{20};
    };

    // What the focused field shows, or nothing when it cannot be read: the one sign that a paste
    // is over. Its value need only change when the field does.
    using FieldContent = std::function<std::optional<std::string>()>;

    ClipboardPasteStrategy(std::shared_ptr<PasteboardSnapshotting> pasteboard,
                           std::function<void()> keyPoster, std::shared_ptr<Sleeper> sleeper,
                           FieldContent fieldContent)
        : ClipboardPasteStrategy(std::move(pasteboard), std::move(keyPoster), std::move(sleeper),
                                 std::move(fieldContent), Options{}) {}
    ClipboardPasteStrategy(std::shared_ptr<PasteboardSnapshotting> pasteboard,
                           std::function<void()> keyPoster, std::shared_ptr<Sleeper> sleeper,
                           FieldContent fieldContent, Options options);

    InjectionStrategyKind kind() const override { return InjectionStrategyKind::clipboardPaste; }
    std::optional<TWXError> inject(const std::string& text, std::stop_token stop) override;

  private:
    // Returns when the paste is seen to be over, the bound ran out, somebody else took the
    // clipboard or `stop` was requested.
    void waitForThePaste(const std::optional<std::string>& fieldBefore, std::int64_t ownChange,
                         std::int64_t requestsBefore, std::stop_token stop);

    std::shared_ptr<PasteboardSnapshotting> pasteboard_;
    std::function<void()> keyPoster_;
    std::shared_ptr<Sleeper> sleeper_;
    FieldContent fieldContent_;
    Options options_;
};

}  // namespace tellwick
