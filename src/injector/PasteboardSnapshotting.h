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
    // Moves on every request an application makes for the contents we wrote, whatever it asks for
    // (the list of types included). It tells that a paste has begun reading, never that it is done:
    // one paste may read several times, with as long a pause between the reads as the target likes.
    virtual std::int64_t requestCount() = 0;
};

}  // namespace tellwick
