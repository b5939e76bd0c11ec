#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/ModifierHotkey.h"

namespace tellwick {

// The warning given for a hotkey that clashes with system or application shortcuts.
struct HotkeyConflict {
    enum class Severity {
        // The key fights a system function.
        conflict,
        // The key works but invites accidental shortcuts.
        caution,
    };

    Severity severity;
    // One or two sentences for the user.
    std::string reason;
    std::optional<ModifierHotkey> suggestedAlternative;

    bool operator==(const HotkeyConflict&) const = default;
};

std::string_view rawValue(HotkeyConflict::Severity severity);
// Exact, case-sensitive match of a raw value; nothing for any other text.
std::optional<HotkeyConflict::Severity> hotkeyConflictSeverityFromRawValue(std::string_view raw);

}  // namespace tellwick
