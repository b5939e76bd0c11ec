#pragma once

#include <optional>

#include "foundation/HotkeyConflict.h"
#include "foundation/ModifierHotkey.h"

namespace tellwick::HotkeyConflictChecker {

// The warning for a key, or nothing when the key raises none. Pure.
std::optional<HotkeyConflict> check(ModifierHotkey key);

}  // namespace tellwick::HotkeyConflictChecker
