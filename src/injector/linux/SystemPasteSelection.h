#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "injector/PasteboardSnapshotting.h"
#include "injector/linux/SystemPasteboard.h"

namespace tellwick {

// The selection a paste into the frontmost application reads: CLIPBOARD, or PRIMARY where the
// only paste key inserts that one (xterm's Shift+Insert). Chosen when a snapshot is taken, kept
// for the writes and the restore that follow it.
class SystemPasteSelection final : public PasteboardSnapshotting {
  public:
    explicit SystemPasteSelection(std::function<std::optional<std::string>()> frontmostAppID);

    std::optional<PasteboardSnapshot> snapshot() override;
    void writeString(const std::string& text) override { current().writeString(text); }
    void restore(const PasteboardSnapshot& snapshot) override { current().restore(snapshot); }
    std::int64_t changeCount() override { return current().changeCount(); }
    std::int64_t requestCount() override { return current().requestCount(); }

    // Both selections stop; what CLIPBOARD holds goes to the clipboard manager (SystemPasteboard::stop).
    void stop();

  private:
    SystemPasteboard& current();

    std::function<std::optional<std::string>()> frontmostAppID_;
    std::unique_ptr<SystemPasteboard> clipboard_;
    std::unique_ptr<SystemPasteboard> primary_;  // opened when first needed
    bool usePrimary_ = false;
};

}  // namespace tellwick
