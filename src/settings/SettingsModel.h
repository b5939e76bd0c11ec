#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/AppPreferences.h"
#include "foundation/BackgroundRunner.h"
#include "foundation/DefaultsStore.h"
#include "foundation/HotkeyActivationMode.h"
#include "foundation/HotkeyConflict.h"
#include "foundation/MainExecutor.h"
#include "foundation/ModifierHotkey.h"
#include "foundation/Observable.h"
#include "foundation/PermissionState.h"
#include "settings/DictionaryEditor.h"
#include "settings/SettingsCallbacks.h"
#include "settings/SettingsDictionary.h"

namespace tellwick {

// The anchors of the three permission panes the General tab opens.
namespace PermissionAnchor {
inline constexpr std::string_view microphone = "Privacy_Microphone";
inline constexpr std::string_view inputMonitoring = "Privacy_ListenEvent";
inline constexpr std::string_view accessibility = "Privacy_Accessibility";
}  // namespace PermissionAnchor

// The state behind the settings window: the user's settings as published fields the tabs watch,
// written through to the preferences, with the changes the running application must act on
// announced through the callbacks it was built with. The dictionary's list and status line are
// published fields too; they belong to the DictionaryEditor the model owns. Main thread only.
//
// Clearing captured data waits off the main thread and finishes on it, keeping the model alive
// until it has finished, so a window closed meanwhile loses nothing; its optional `done`
// continuation runs on the main thread after the model's own steps.
class SettingsModel : public std::enable_shared_from_this<SettingsModel> {
  public:
    // The published fields, in their order.
    enum class Field {
        hotkey,
        activationMode,
        languageHintsText,
        scriptPreference,
        indicatorShowsTranscript,
        permissions,
        transcriptRetention,
        privacyStatusMessage,
        dictionaryEntries,
        statusMessage,
    };

    using Callbacks = SettingsCallbacks;

    // Reads every preference and starts one permission reading; the dictionary is not loaded.
    // `dictionary` is null when there is no open local store. `defaults`, `main` and `runner`
    // must outlive the model and every operation it or its editor has started. An import calls
    // `makeID` and `now` on the runner, so they must be safe off the main thread.
    static std::shared_ptr<SettingsModel> create(std::shared_ptr<SettingsDictionary> dictionary,
                                                 DefaultsStore& defaults, std::function<std::string()> makeID,
                                                 std::function<std::int64_t()> now, Callbacks callbacks,
                                                 MainExecutor& main, BackgroundRunner& runner);

    SettingsModel(const SettingsModel&) = delete;
    SettingsModel& operator=(const SettingsModel&) = delete;

    // The observer is called after every assignment of a published field, also when the value
    // did not change, until the subscription is dropped.
    [[nodiscard]] Subscription subscribe(std::function<void(Field)> observer);

    ModifierHotkey hotkey() const { return hotkey_; }
    HotkeyActivationMode activationMode() const { return activationMode_; }
    const std::string& languageHintsText() const { return languageHintsText_; }
    AppPreferences::ScriptPreference scriptPreference() const { return scriptPreference_; }
    bool indicatorShowsTranscript() const { return indicatorShowsTranscript_; }
    // Nothing until the first reading has arrived.
    const std::optional<PermissionState>& permissions() const { return permissions_; }
    bool transcriptRetention() const { return transcriptRetention_; }
    const std::optional<std::string>& privacyStatusMessage() const { return privacyStatusMessage_; }
    // Dictionary editing, import and export; its list and status line are the published fields
    // `dictionaryEntries` and `statusMessage`.
    DictionaryEditor& dictionaryEditor() { return *dictionaryEditor_; }

    // Assign, write the preference, then call the callback if there is one. No equality check.
    void setHotkey(ModifierHotkey key);
    void setActivationMode(HotkeyActivationMode mode);
    void setScriptPreference(AppPreferences::ScriptPreference script);
    void setTranscriptRetention(bool retain);
    void setIndicatorShowsTranscript(bool shows);

    // The hints field's live binding: stores nothing until applyLanguageHints().
    void setLanguageHintsText(std::string text);
    // Parses the text, stores the list (even when empty) and shows the stored list back.
    void applyLanguageHints();

    std::optional<HotkeyConflict> conflict(ModifierHotkey key) const;
    // True only for a conflict of severity `conflict`.
    bool requiresConfirmation(ModifierHotkey key) const;
    // In tap-to-toggle mode, the suggested key for a current key that raises any conflict.
    std::optional<ModifierHotkey> tapModeAlternative() const;

    // Reads the permissions off the main thread (the reads wait on the X server, the bus and the
    // sound server) and publishes them when they arrive. A request made while a reading is under
    // way is answered by one more reading after it.
    void refreshPermissions();
    // Whether a reading is under way.
    bool readingPermissions() const { return readingPermissions_; }
    void openPermissionPane(std::string_view anchor);

    void clearCapturedData(std::function<void()> done = {});

  private:
    SettingsModel(DefaultsStore& defaults, Callbacks callbacks, MainExecutor& main, BackgroundRunner& runner);

    void notify(Field field);

    ModifierHotkey hotkey_ = defaultModifierHotkey;
    HotkeyActivationMode activationMode_ = HotkeyActivationMode::holdToTalk;
    std::string languageHintsText_;
    AppPreferences::ScriptPreference scriptPreference_ = AppPreferences::ScriptPreference::simplified;
    bool indicatorShowsTranscript_ = true;
    std::optional<PermissionState> permissions_;
    bool readingPermissions_ = false;
    bool readPermissionsAgain_ = false;
    bool transcriptRetention_ = false;
    std::optional<std::string> privacyStatusMessage_;
    std::shared_ptr<DictionaryEditor> dictionaryEditor_;

    DefaultsStore& defaults_;
    Callbacks callbacks_;
    MainExecutor& main_;
    BackgroundRunner& runner_;

    std::vector<std::weak_ptr<std::function<void(Field)>>> observers_;
};

}  // namespace tellwick
