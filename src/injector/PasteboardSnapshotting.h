#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "injector/PasteboardSnapshot.h"

namespace tellwick {

// The clipboard, as the paste strategy needs it. Blocking calls.
class PasteboardSnapshotting {
  public:
    virtual ~PasteboardSnapshotting() = default;
    // Nothing when the clipboard's contents cannot be listed.
    virtual std::optional<PasteboardSnapshot> snapshot() = 0;
    virtual void writeString(const std::string& text) = 0;
    virtual void restore(const PasteboardSnapshot& snapshot) = 0;
    // Moves on every change of the clipboard's owner or contents, ours included.
    virtual std::int64_t changeCount() = 0;
    // Moves each time an application has taken the contents we wrote (a paste fetched them).
    virtual std::int64_t deliveryCount() = 0;
};

}  // namespace tellwick
