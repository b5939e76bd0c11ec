#pragma once

#include <functional>
#include <string>

#include "foundation/HotkeyActivationMode.h"
#include "foundation/ModifierHotkey.h"
#include "foundation/PermissionState.h"

namespace tellwick {

// What the settings model is given to reach the running system (AppCore::settingsCallbacks).
// Each holds the core weakly and does nothing once it is gone; all run on the main thread.
struct SettingsCallbacks {
    // Rebinds the hotkey tap to the new key.
    std::function<void(ModifierHotkey)> onHotkeyChange;
    // Installs a new activation state machine (stopping a running capture first).
    std::function<void(HotkeyActivationMode)> onActivationModeChange;
    // Reloads the in-memory dictionary from the store.
    std::function<void()> onDictionaryChange;
    // Deletes the dictation log and the corrections; `done` gets true when cleared (false without
    // a store, on failure, or when the core is gone).
    std::function<void(std::function<void(bool)> done)> onClearCapturedData;
    std::function<PermissionState()> permissionSnapshot;
    std::function<void(const std::string& anchor)> onOpenPermissionPane;
    // Re-reads whether the indicator shows the live transcript.
    std::function<void()> onIndicatorPrefsChange;
};

}  // namespace tellwick
