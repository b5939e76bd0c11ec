/*
 * Maps activation modes to stored raw texts and display names, and back again.
 */
#include "foundation/HotkeyActivationMode.h"

namespace tellwick {

std::string_view rawValue(HotkeyActivationMode mode) {
    switch (mode) {
        case HotkeyActivationMode::holdToTalk:
            return "holdToTalk";
        case HotkeyActivationMode::tapToToggle:
            return "tapToToggle";
    }
    // Reached only for a value that names no enumerator, which then reads as hold-to-talk.
    return "holdToTalk";
}

std::string_view displayName(HotkeyActivationMode mode) {
    switch (mode) {
        case HotkeyActivationMode::holdToTalk:
            return "Hold to talk";
        case HotkeyActivationMode::tapToToggle:
            return "Tap to toggle";
    }
    return "Hold to talk";
}

std::optional<HotkeyActivationMode> hotkeyActivationModeFromRawValue(std::string_view raw) {
    // The search goes over allHotkeyActivationModes, so a new mode parses once it is listed there
    // and has a raw value.
    for (const auto mode : allHotkeyActivationModes) {
        if (rawValue(mode) == raw) return mode;
    }
    return std::nullopt;
}

}  // namespace tellwick
