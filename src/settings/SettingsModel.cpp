/*
 * Builds and runs the settings model. create() makes the model, wires in a DictionaryEditor whose
 * change reports come back as published-field notifications, and starts a permission reading. Each
 * setter assigns its field, notifies subscribers, writes the preference, then calls the
 * application's callback if one is set. Permission readings and data clearing run off the main
 * thread and finish on it, reaching the model through weak references. Observers are held weakly,
 * so dropping a subscription stops its calls.
 */
#include "settings/SettingsModel.h"

#include <utility>

#include "foundation/HotkeyConflictChecker.h"
#include "foundation/LanguageHints.h"
#include "foundation/Log.h"
#include "foundation/OffMain.h"

namespace tellwick {
std::shared_ptr<SettingsModel> SettingsModel::create(std::shared_ptr<SettingsDictionary> dictionary,
                                                     DefaultsStore& defaults,
                                                     std::function<std::string()> makeID,
                                                     std::function<std::int64_t()> now, Callbacks callbacks,
                                                     MainExecutor& main, BackgroundRunner& runner) {
    // Taken out before the next statement moves the callbacks into the model, so that the editor
    // receives it instead of the model.
    auto onDictionaryChange = std::move(callbacks.onDictionaryChange);
    // The constructor is private, so make_shared cannot reach it. The model must be owned by a
    // shared_ptr before the editor's announce and the permission reading can take weak references
    // to it.
    auto model =
        std::shared_ptr<SettingsModel>(new SettingsModel(defaults, std::move(callbacks), main, runner));
    // The editor may finish an operation after the model has gone with its window; its changes then
    // have no one to reach.
    auto announce = [weak = std::weak_ptr<SettingsModel>(model)](DictionaryEditor::Change change) {
        if (const auto self = weak.lock()) {
            // An entries change maps to dictionaryEntries; any other change is reported as the
            // status line.
            self->notify(change == DictionaryEditor::Change::entries ? Field::dictionaryEntries
                                                                     : Field::statusMessage);
        }
    };
    model->dictionaryEditor_ =
        DictionaryEditor::create(std::move(dictionary), std::move(makeID), std::move(now),
                                 std::move(onDictionaryChange), std::move(announce), main, runner);
    model->dictionaryEditor_->setOnImportStart(model->callbacks_.onImportStart);
    // Started here rather than in the constructor, because weak_from_this() is empty until the
    // shared_ptr above owns the model.
    model->refreshPermissions();
    return model;
}

SettingsModel::SettingsModel(DefaultsStore& defaults, Callbacks callbacks, MainExecutor& main,
                             BackgroundRunner& runner)
    : defaults_(defaults), callbacks_(std::move(callbacks)), main_(main), runner_(runner) {
    indicatorShowsTranscript_ = AppPreferences::indicatorShowsTranscript(defaults_);
    hotkey_ = AppPreferences::hotkey(defaults_);
    activationMode_ = AppPreferences::activationMode(defaults_);
    languageHintsText_ = LanguageHints::format(AppPreferences::languageHints(defaults_));
    scriptPreference_ = AppPreferences::scriptPreference(defaults_);
    transcriptRetention_ = AppPreferences::transcriptRetention(defaults_);
}

Subscription SettingsModel::subscribe(std::function<void(Field)> observer) {
    // The model keeps only a weak pointer, and the returned Subscription is handed the shared one.
    // Once nothing holds it, the observer expires and is pruned in notify().
    auto entry = std::make_shared<std::function<void(Field)>>(std::move(observer));
    observers_.push_back(entry);
    return Subscription(entry);
}

void SettingsModel::notify(Field field) {
    // Expired observers are pruned first. The loop then walks a copy, so an observer that
    // subscribes or unsubscribes while being called cannot disturb the iteration.
    std::erase_if(observers_, [](const auto& weak) { return weak.expired(); });
    const auto snapshot = observers_;
    for (const auto& weak : snapshot) {
        if (auto observer = weak.lock()) (*observer)(field);
    }
}

void SettingsModel::setHotkey(ModifierHotkey key) {
    hotkey_ = key;
    // Observers see the new value before the preference is written and before the application's
    // callback runs.
    notify(Field::hotkey);
    AppPreferences::setHotkey(key, defaults_);
    if (callbacks_.onHotkeyChange) callbacks_.onHotkeyChange(key);
}

void SettingsModel::setActivationMode(HotkeyActivationMode mode) {
    activationMode_ = mode;
    notify(Field::activationMode);
    AppPreferences::setActivationMode(mode, defaults_);
    if (callbacks_.onActivationModeChange) callbacks_.onActivationModeChange(mode);
}

void SettingsModel::setScriptPreference(AppPreferences::ScriptPreference script) {
    scriptPreference_ = script;
    notify(Field::scriptPreference);
    AppPreferences::setScriptPreference(script, defaults_);
}

void SettingsModel::setTranscriptRetention(bool retain) {
    transcriptRetention_ = retain;
    notify(Field::transcriptRetention);
    AppPreferences::setTranscriptRetention(retain, defaults_);
}

void SettingsModel::setIndicatorShowsTranscript(bool shows) {
    indicatorShowsTranscript_ = shows;
    notify(Field::indicatorShowsTranscript);
    AppPreferences::setIndicatorShowsTranscript(shows, defaults_);
    if (callbacks_.onIndicatorPrefsChange) callbacks_.onIndicatorPrefsChange();
}

void SettingsModel::setLanguageHintsText(std::string text) {
    languageHintsText_ = std::move(text);
    notify(Field::languageHintsText);
}

void SettingsModel::applyLanguageHints() {
    AppPreferences::setLanguageHints(LanguageHints::parse(languageHintsText_), defaults_);
    // Reading the stored list back and formatting it shows the form that was actually saved, not
    // the raw typed text. It also notifies languageHintsText.
    setLanguageHintsText(LanguageHints::format(AppPreferences::languageHints(defaults_)));
}

std::optional<HotkeyConflict> SettingsModel::conflict(ModifierHotkey key) const {
    return HotkeyConflictChecker::check(key);
}

bool SettingsModel::requiresConfirmation(ModifierHotkey key) const {
    const auto found = conflict(key);
    return found && found->severity == HotkeyConflict::Severity::conflict;
}

std::optional<ModifierHotkey> SettingsModel::tapModeAlternative() const {
    if (activationMode_ != HotkeyActivationMode::tapToToggle) return std::nullopt;
    const auto found = conflict(hotkey_);
    // A suggestion equal to the current key is no alternative, so it is dropped like a missing
    // one.
    if (!found || !found->suggestedAlternative || *found->suggestedAlternative == hotkey_)
        return std::nullopt;
    return found->suggestedAlternative;
}

void SettingsModel::refreshPermissions() {
    if (!callbacks_.permissionSnapshot) return;
    // Requests made during a reading collapse into one boolean. Three calls while a reading is
    // under way still yield only one more reading after it.
    if (readingPermissions_) {
        readPermissionsAgain_ = true;
        return;
    }
    readingPermissions_ = true;
    runOffMain(
        runner_, BackgroundRunner::Priority::userInitiated, main_, weak_from_this(),
        [snapshot = callbacks_.permissionSnapshot] { return snapshot(); },
        [](SettingsModel& self, Outcome<PermissionState> outcome) {
            // Cleared before the re-run below, so the recursive call starts a reading instead of
            // setting the flag again.
            self.readingPermissions_ = false;
            if (outcome.ok()) {
                self.permissions_ = outcome.value();
                self.notify(Field::permissions);
            } else {
                Log::app().error("Permission read failed: {}", describeFailure(outcome.error()));
            }
            if (self.readPermissionsAgain_) {
                self.readPermissionsAgain_ = false;
                self.refreshPermissions();
            }
        });
}

void SettingsModel::openPermissionPane(std::string_view anchor) {
    if (callbacks_.onOpenPermissionPane) callbacks_.onOpenPermissionPane(anchor);
}

void SettingsModel::clearCapturedData(std::function<void()> done) {
    // Used by both the immediate failure path and the continuation. It sets and publishes the
    // status message, then runs done.
    const auto finish = [done](SettingsModel& self, bool cleared) {
        self.privacyStatusMessage_ =
            cleared ? "Cleared on-device dictation history and corrections." : "Couldn't clear stored data.";
        self.notify(Field::privacyStatusMessage);
        if (done) done();
    };
    Deferred<bool> result;
    try {
        // A missing callback, or one that throws, leaves result invalid, and that is reported
        // below as a failure.
        if (callbacks_.onClearCapturedData) result = callbacks_.onClearCapturedData();
    } catch (...) {
    }
    if (!result.valid()) {
        // Reported at once, so done runs before clearCapturedData returns.
        finish(*this, false);
        return;
    }
    // The continuation holds the model, so the clearing is reported even when the window that
    // started it has closed and dropped its reference.
    whenReady(main_, weak_from_this(), std::move(result),
              [self = shared_from_this(), finish](SettingsModel& model, Outcome<bool> outcome) {
                  // A failed Deferred and a false answer both count as not cleared.
                  finish(model, outcome.ok() && outcome.value());
              });
}

}  // namespace tellwick
