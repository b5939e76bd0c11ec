#pragma once

#include <optional>
#include <string>

namespace tellwick {

enum class PasteShortcut {
    controlV,
    // Terminal emulators keep Control+V for the program running inside them.
    controlShiftV,
    // Terminals whose only paste key inserts the PRIMARY selection (xterm).
    shiftInsert,
};

// The paste shortcut for the frontmost application (its WM_CLASS class name).
PasteShortcut pasteShortcutFor(const std::optional<std::string>& appID);

}  // namespace tellwick
