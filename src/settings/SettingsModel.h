#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/AppPreferences.h"
#include "foundation/BackgroundRunner.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Deferred.h"
#include "foundation/HotkeyActivationMode.h"
#include "foundation/HotkeyConflict.h"
#include "foundation/MainExecutor.h"
#include "foundation/ModifierHotkey.h"
#include "foundation/Observable.h"
#include "foundation/PermissionState.h"
#include "settings/SettingsCallbacks.h"
#include "settings/SettingsDictionary.h"
#include "store/DictionaryEntry.h"

namespace tellwick {

// The anchors of the three permission panes the General tab opens.
namespace PermissionAnchor {
inline constexpr std::string_view microphone = "Privacy_Microphone";
inline constexpr std::string_view inputMonitoring = "Privacy_ListenEvent";
inline constexpr std::string_view accessibility = "Privacy_Accessibility";
}  // namespace PermissionAnchor

// The state behind the settings window: the user's settings as published fields the tabs watch,
// written through to the preferences, with the changes the running application must act on
// announced through the callbacks it was built with. Main thread only.
//
// Operations that touch the store or clear data wait off the main thread and finish on it; each
// one keeps the model alive until it has finished, so a window closed meanwhile loses nothing.
// Their optional `done` continuations run on the main thread after the model's own steps.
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

    // How the status line reads: a failure stands out, a result (an import's summary, an export)
    // reads as ordinary text.
    enum class StatusKind { failure, result };

    struct ImportCounts {
        int imported = 0;
        int skipped = 0;
        bool operator==(const ImportCounts&) const = default;
    };

    // Reads every preference and starts one permission reading; the dictionary is not loaded.
    // `dictionary` is null when there is no open local store. `defaults`, `main` and `runner`
    // must outlive the model and every operation it has started. An import calls `makeID` and
    // `now` on the runner, so they must be safe off the main thread.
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
    const std::vector<DictionaryEntry>& dictionaryEntries() const { return *dictionaryEntries_; }
    const std::optional<std::string>& statusMessage() const { return statusMessage_; }
    StatusKind statusKind() const { return statusKind_; }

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

    // The window's own result lines (file panels) go here too.
    void setStatusMessage(std::optional<std::string> message, StatusKind kind = StatusKind::failure);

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

    void reloadDictionary(std::function<void()> done = {});
    void addEntry(std::string phrase, std::string canonical, std::function<void(bool)> done = {});
    void updateEntry(std::string id, std::string phrase, std::string canonical,
                     std::function<void(bool)> done = {});
    void deleteEntry(std::string id, std::function<void(bool)> done = {});
    // `text` is a whole exchange file. Parsing, the duplicate checks and the saves run off the main
    // thread; a refused import (a term too long) saves nothing and says why.
    void importDictionary(std::string text, std::function<void(ImportCounts)> done = {});
    // The same with the file read off the main thread too: at most
    // DictionaryImport::maxFileBytes of UTF-8, else nothing is imported.
    void importDictionaryFile(std::filesystem::path path, std::function<void(ImportCounts)> done = {});
    // The exchange text of the entries in memory.
    std::string exportText() const;
    // Writes exportText() of the entries as they are now to `path` off the main thread, replacing
    // the file atomically, and says how it went in the status line.
    void exportDictionaryFile(std::filesystem::path path, std::function<void(bool)> done = {});

    // The first missing field's message, or nothing.
    static std::optional<std::string> validationMessage(std::string_view phrase, std::string_view canonical);
    // Whether an entry other than `excludingID` has the trimmed candidate as phrase, ignoring case
    // and normalisation.
    static bool isDuplicatePhrase(std::string_view candidate, const std::vector<DictionaryEntry>& entries,
                                  const std::optional<std::string>& excludingID = std::nullopt);

  private:
    SettingsModel(std::shared_ptr<SettingsDictionary> dictionary, DefaultsStore& defaults,
                  std::function<std::string()> makeID, std::function<std::int64_t()> now, Callbacks callbacks,
                  MainExecutor& main, BackgroundRunner& runner);

    void notify(Field field);
    DictionaryEntry newEntry(std::string phrase, std::string canonical);
    // Calls `done(outcome)` on the main thread once the result is delivered; the model lives at
    // least until then.
    template <typename R, typename Done>
    void await(Deferred<R> result, Done done);
    void finishChange(std::function<void(bool)> done);
    void startImport(std::function<std::string()> readText, std::function<void(ImportCounts)> done);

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
    // Shared with an import under way, which reads the phrases it started with off the main thread.
    std::shared_ptr<const std::vector<DictionaryEntry>> dictionaryEntries_ =
        std::make_shared<const std::vector<DictionaryEntry>>();
    std::optional<std::string> statusMessage_;
    StatusKind statusKind_ = StatusKind::failure;

    std::shared_ptr<SettingsDictionary> dictionary_;
    DefaultsStore& defaults_;
    std::function<std::string()> makeID_;
    std::function<std::int64_t()> now_;
    Callbacks callbacks_;
    MainExecutor& main_;
    BackgroundRunner& runner_;

    std::vector<std::weak_ptr<std::function<void(Field)>>> observers_;
};

}  // namespace tellwick
