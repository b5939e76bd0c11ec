#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tellwick {

// The modifier keys the user may hold or tap to dictate, in the order the settings picker lists
// them. Stored in the preferences by raw value (the case name).
enum class ModifierHotkey {
    rightCommand,
    rightOption,
    leftCommand,
    leftOption,
    rightControl,
    fnGlobe,
};

inline constexpr ModifierHotkey defaultModifierHotkey = ModifierHotkey::rightCommand;

inline constexpr std::array<ModifierHotkey, 6> allModifierHotkeys = {
    ModifierHotkey::rightCommand, ModifierHotkey::rightOption,  ModifierHotkey::leftCommand,
    ModifierHotkey::leftOption,   ModifierHotkey::rightControl, ModifierHotkey::fnGlobe,
};

std::string_view rawValue(ModifierHotkey key);
// The label the user sees; log lines name a key by its raw value instead.
std::string_view displayName(ModifierHotkey key);
// The one bit of the 64-bit keyboard-event flags word that is set while this key is down: the
// side-specific bit for the five sided keys, the secondary-function bit for Fn. Key taps must
// report the bound key in exactly this bit; the side-independent bits are never consulted.
std::uint64_t deviceFlagMask(ModifierHotkey key);
// Exact, case-sensitive match of a raw value; nothing for any other text.
std::optional<ModifierHotkey> modifierHotkeyFromRawValue(std::string_view raw);

}  // namespace tellwick
