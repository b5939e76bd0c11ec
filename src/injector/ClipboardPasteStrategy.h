#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "foundation/Clock.h"
#include "foundation/Sleeper.h"
#include "injector/FocusedField.h"
#include "injector/InjectionStrategy.h"
#include "injector/PasteboardSnapshotting.h"

namespace tellwick {

// Puts the text on the clipboard, posts the paste shortcut, and puts the user's clipboard back
// once the paste is over (or a bounded wait ran out), unless somebody else wrote to the clipboard
// meanwhile.
class ClipboardPasteStrategy final : public InjectionStrategy {
  public:
    // Presses the paste shortcut; false when another client holds the keyboard, so no key went out.
    using KeyPoster = std::function<bool()>;

    struct Options {
        // The user's clipboard comes back at the latest this long after the paste key, on the
        // clock: a look at the field counts with the time it took.
        std::chrono::milliseconds restoreTimeout{2000};
        // How often the target's requests and the focused field are looked at (zero: every
        // millisecond).
        std::chrono::milliseconds pollInterval{20};
    };

    // A look at the focused field, or nothing when it cannot be read within the time given: a
    // change in what it shows is the one sign that a paste is over.
    using FieldLook = std::function<std::optional<FieldContent>(std::chrono::milliseconds within)>;

    ClipboardPasteStrategy(std::shared_ptr<PasteboardSnapshotting> pasteboard, KeyPoster keyPoster,
                           std::shared_ptr<Sleeper> sleeper, UptimeClock clock, FieldLook fieldLook)
        : ClipboardPasteStrategy(std::move(pasteboard), std::move(keyPoster), std::move(sleeper),
                                 std::move(clock), std::move(fieldLook), Options{}) {}
    ClipboardPasteStrategy(std::shared_ptr<PasteboardSnapshotting> pasteboard, KeyPoster keyPoster,
                           std::shared_ptr<Sleeper> sleeper, UptimeClock clock, FieldLook fieldLook,
                           Options options);

    InjectionStrategyKind kind() const override { return InjectionStrategyKind::clipboardPaste; }
    // Never refuses, never stops part-way: the paste key is one key. It is stopped before that key
    // when another client holds the keyboard (the user's clipboard comes back at once). Each look
    // at the field after the target read our text goes to `seen`, with the field's value.
    Posted post(const std::string& text, std::stop_token stop, const FieldSeen& seen) override;

  private:
    // Returns when the paste is seen to be over, the bound ran out, somebody else took the
    // clipboard or `stop` was requested.
    void waitForThePaste(const std::optional<FieldContent>& fieldBefore, std::int64_t ownChange,
                         std::int64_t requestsBefore, std::stop_token stop, const FieldSeen& seen);

    std::shared_ptr<PasteboardSnapshotting> pasteboard_;
    KeyPoster keyPoster_;
    std::shared_ptr<Sleeper> sleeper_;
    UptimeClock clock_;
    FieldLook fieldLook_;
    Options options_;
};

}  // namespace tellwick
