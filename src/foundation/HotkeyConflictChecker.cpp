/*
 * Maps each modifier hotkey to an optional warning: nothing for either Option key, a caution for
 * both Command keys and for right Control, and a conflict for Fn.
 */
#include "foundation/HotkeyConflictChecker.h"

namespace tellwick {

namespace HotkeyConflictChecker {

std::optional<HotkeyConflict> check(ModifierHotkey key) {
    using Severity = HotkeyConflict::Severity;
    switch (key) {
        case ModifierHotkey::rightOption:
        case ModifierHotkey::leftOption:
            return std::nullopt;
        case ModifierHotkey::rightCommand:
        case ModifierHotkey::leftCommand:
            // The third field names the key suggested instead; every warning here suggests right
            // Option.
            return HotkeyConflict{Severity::caution,
                                  "While Super is held, any other key you press becomes a Super-shortcut. "
                                  "Brushing a key mid-sentence could trigger one.",
                                  ModifierHotkey::rightOption};
        case ModifierHotkey::rightControl:
            return HotkeyConflict{Severity::caution,
                                  "While Ctrl is held, other keys become Ctrl-shortcuts; some apps and the "
                                  "system also bind Ctrl-combos.",
                                  ModifierHotkey::rightOption};
        // Fn is the only key graded as a conflict rather than a caution.
        case ModifierHotkey::fnGlobe:
            // PC keyboards resolve Fn in their own firmware: the key never produces an event, so
            // a stored Fn hotkey can never start dictation.
            return HotkeyConflict{Severity::conflict,
                                  "Fn is handled by the keyboard itself — it never reaches the system, so "
                                  "holding it to talk will do nothing.",
                                  ModifierHotkey::rightOption};
    }
    // Reached only by a value that matches no case above; such a key raises no warning.
    return std::nullopt;
}

}  // namespace HotkeyConflictChecker
}  // namespace tellwick
