#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tellwick {

// How the hotkey drives dictation. Stored in the preferences by raw value (the case name).
enum class HotkeyActivationMode {
    // Dictation runs while the key is held.
    holdToTalk,
    // A short tap latches dictation on until the next press; a long hold works as hold-to-talk.
    tapToToggle,
};

inline constexpr std::array<HotkeyActivationMode, 2> allHotkeyActivationModes = {
    HotkeyActivationMode::holdToTalk,
    HotkeyActivationMode::tapToToggle,
};

std::string_view rawValue(HotkeyActivationMode mode);
std::string_view displayName(HotkeyActivationMode mode);
// Exact, case-sensitive match of a raw value; nothing for any other text.
std::optional<HotkeyActivationMode> hotkeyActivationModeFromRawValue(std::string_view raw);

}  // namespace tellwick
