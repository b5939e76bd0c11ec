/*
 * Maps each modifier hotkey to its stored raw value, its user-facing label and its event-flag bit
 * through one table indexed by the enumeration's value, so the table's rows must stay in the
 * enumeration's order. The reverse lookup from a raw value scans allModifierHotkeys.
 */
#include "foundation/ModifierHotkey.h"

namespace tellwick {
namespace {

struct KeyInfo {
    std::string_view rawValue;
    std::string_view displayName;
    std::uint64_t deviceFlagMask;
};

// Indexed by the enumeration's value. PC keyboards name the keys Super, Alt and Ctrl.
constexpr std::array<KeyInfo, allModifierHotkeys.size()> kKeys = {{
    {"rightCommand", "Right Super (⊞)", 0x10},
    {"rightOption", "Right Alt (AltGr)", 0x40},
    {"leftCommand", "Left Super (⊞)", 0x08},
    {"leftOption", "Left Alt", 0x20},
    {"rightControl", "Right Ctrl", 0x2000},
    {"fnGlobe", "Fn", 0x800000},
}};

// at() throws std::out_of_range for a value cast from outside the six cases, rather than reading
// past the table.
const KeyInfo& info(ModifierHotkey key) {
    return kKeys.at(static_cast<std::size_t>(key));
}

}  // namespace

std::string_view rawValue(ModifierHotkey key) {
    return info(key).rawValue;
}

std::string_view displayName(ModifierHotkey key) {
    return info(key).displayName;
}

std::uint64_t deviceFlagMask(ModifierHotkey key) {
    return info(key).deviceFlagMask;
}

std::optional<ModifierHotkey> modifierHotkeyFromRawValue(std::string_view raw) {
    for (const auto key : allModifierHotkeys) {
        if (info(key).rawValue == raw) return key;
    }
    return std::nullopt;
}

}  // namespace tellwick
