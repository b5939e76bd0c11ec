#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "foundation/Deferred.h"
#include "foundation/HotkeyActivationMode.h"
#include "foundation/ModifierHotkey.h"
#include "foundation/PermissionState.h"
#include "settings/ImportProgress.h"

namespace tellwick {

// What the settings model is given to reach the running system when a setting changes
// (AppCore::settingsCallbacks makes them). Each is called on the main thread, except
// permissionSnapshot.
struct SettingsCallbacks {
    // Rebinds the hotkey tap to the new key.
    std::function<void(ModifierHotkey)> onHotkeyChange;
    // Installs a new activation state machine (stopping a running capture first).
    std::function<void(HotkeyActivationMode)> onActivationModeChange;
    // Reloads the in-memory dictionary from the store.
    std::function<void()> onDictionaryChange;
    // Deletes the dictation log and the corrections; the answer is true when cleared (false
    // without a store, on failure, or when the core is gone). The store delivers it without the
    // main thread's help, so it may be waited for off the main thread.
    std::function<Deferred<bool>()> onClearCapturedData;
    // The three permissions at the moment of the call. It blocks on the X server, the bus and the
    // sound server, so the model calls it on a worker: it must be safe to call from any thread.
    std::function<PermissionState()> permissionSnapshot;
    // Takes the user to where a permission is granted (see PermissionAnchor).
    std::function<void(std::string_view anchor)> onOpenPermissionPane;
    // Re-reads whether the indicator shows the live transcript.
    std::function<void()> onIndicatorPrefsChange;
    // A dictionary import has begun; until it has ended, its progress is what a quit would cut short.
    std::function<void(std::shared_ptr<const ImportProgress>)> onImportStart;
};

}  // namespace tellwick
