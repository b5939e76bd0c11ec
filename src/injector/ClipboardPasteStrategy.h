#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/Sleeper.h"
#include "injector/InjectionStrategy.h"
#include "injector/PasteboardSnapshotting.h"

namespace tellwick {

// Puts the text on the clipboard, posts the paste shortcut, and puts the user's clipboard back
// once the target has fetched the text (or a bounded wait ran out), unless somebody else wrote
// to the clipboard meanwhile.
class ClipboardPasteStrategy final : public InjectionStrategy {
  public:
    ClipboardPasteStrategy(std::shared_ptr<PasteboardSnapshotting> pasteboard,
                           std::function<void()> keyPoster, std::shared_ptr<Sleeper> sleeper,
                           std::uint64_t restoreTimeoutNs = 2'000'000'000,
                           std::uint64_t pollIntervalNs = 10'000'000);

    InjectionStrategyKind kind() const override { return InjectionStrategyKind::clipboardPaste; }
    std::optional<TWXError> inject(const std::string& text, std::stop_token stop) override;

  private:
    std::shared_ptr<PasteboardSnapshotting> pasteboard_;
    std::function<void()> keyPoster_;
    std::shared_ptr<Sleeper> sleeper_;
    std::uint64_t restoreTimeoutNs_;
    std::uint64_t pollIntervalNs_;
};

}  // namespace tellwick
