/*
 * Unit tests of SettingsModel over the fakes in SettingsFakes.h. They cover reading preferences at
 * creation and permissions once on a worker; setters that store, notify and call back on every
 * call; language hints that are stored only when applied; hotkey conflicts for each key and mode;
 * how permission readings coalesce; and clears and dictionary work that finish after the model is
 * gone. Most cases build a fresh ModelRig, and asynchronous work completes only when rig.settle()
 * runs the background runner and main executor.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "settings/SettingsFakes.h"
#include "settings/SettingsModel.h"

namespace tellwick {
namespace {

using test::entry;
using test::ModelRig;
using Field = SettingsModel::Field;
using ::testing::ElementsAre;

// How each stored value reads (wrong kinds, letter case) is AppPreferencesTest's: here only that
// the model reads through the preferences.
TEST(SettingsModelTest, ConstructionReadsEveryPreferenceAndTakesOneSnapshot) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, DefaultsValue>> stored;
        ModifierHotkey hotkey;
        HotkeyActivationMode mode;
        std::string hints;
        AppPreferences::ScriptPreference script;
        bool showsTranscript;
        bool retention;
    };
    using enum ModifierHotkey;
    // The first case shows the defaults the model falls back to; the second stores every key and
    // expects each value back.
    const std::vector<Case> cases = {
        {"nothing stored",
         {},
         rightCommand,
         HotkeyActivationMode::holdToTalk,
         "zh, en",
         AppPreferences::ScriptPreference::simplified,
         true,
         false},
        {"every key stored",
         {{"hotkey", "rightControl"},
          {"activationMode", "tapToToggle"},
          {"languageHints", {"ja", "en"}},
          {"scriptPreference", "traditional"},
          {"indicatorShowsTranscript", false},
          {"transcriptRetention", true}},
         rightControl,
         HotkeyActivationMode::tapToToggle,
         "ja, en",
         AppPreferences::ScriptPreference::traditional,
         false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelRig rig;
        // Stored before make(), because the model reads preferences when it is constructed.
        for (const auto& [key, value] : c.stored) rig.defaults.setValue(key, value);
        rig.permissions = {.microphone = true, .inputMonitoring = false, .accessibility = true};
        const auto model = rig.make();
        EXPECT_EQ(model->hotkey(), c.hotkey);
        EXPECT_EQ(model->activationMode(), c.mode);
        EXPECT_EQ(model->languageHintsText(), c.hints);
        EXPECT_EQ(model->scriptPreference(), c.script);
        EXPECT_EQ(model->indicatorShowsTranscript(), c.showsTranscript);
        EXPECT_EQ(model->transcriptRetention(), c.retention);
        // The permissions are read on a worker, once, and arrive afterwards.
        EXPECT_EQ(model->permissions(), std::nullopt);
        EXPECT_EQ(rig.snapshots, 0) << "nothing is read on the main thread";
        rig.settle();
        EXPECT_EQ(model->permissions(), rig.permissions);
        EXPECT_EQ(rig.snapshots, 1);
        // Construction fires no application callback.
        EXPECT_TRUE(rig.calls.empty());
        EXPECT_TRUE(model->dictionaryEditor().entries().empty());
        EXPECT_FALSE(model->dictionaryEditor().statusMessage());
        EXPECT_FALSE(model->privacyStatusMessage());
        // The dictionary is not loaded at construction, so the editor's list stays empty until a
        // reload.
        EXPECT_EQ(rig.dictionary->allCalls, 0);
    }
}

TEST(SettingsModelTest, SettersAssignWriteAndCallBackEveryTimeWithoutComparing) {
    struct Case {
        const char* name;
        std::function<void(SettingsModel&)> set;
        Field field;
        std::string key;
        DefaultsValue stored;
        std::vector<std::string> callback;  // per call; empty for none
    };
    // "hotkey already current" sets the key already in force and still expects a write and a
    // callback. An empty callback list means the setter has no application callback.
    const std::vector<Case> cases = {
        {"hotkey",
         [](SettingsModel& m) { m.setHotkey(ModifierHotkey::leftOption); },
         Field::hotkey,
         "hotkey",
         "leftOption",
         {"hotkey leftOption"}},
        {"hotkey already current",
         [](SettingsModel& m) { m.setHotkey(ModifierHotkey::rightCommand); },
         Field::hotkey,
         "hotkey",
         "rightCommand",
         {"hotkey rightCommand"}},
        {"activation mode",
         [](SettingsModel& m) { m.setActivationMode(HotkeyActivationMode::tapToToggle); },
         Field::activationMode,
         "activationMode",
         "tapToToggle",
         {"mode tapToToggle"}},
        {"script",
         [](SettingsModel& m) { m.setScriptPreference(AppPreferences::ScriptPreference::traditional); },
         Field::scriptPreference,
         "scriptPreference",
         "traditional",
         {}},
        {"retention",
         [](SettingsModel& m) { m.setTranscriptRetention(true); },
         Field::transcriptRetention,
         "transcriptRetention",
         true,
         {}},
        {"live transcript off",
         [](SettingsModel& m) { m.setIndicatorShowsTranscript(false); },
         Field::indicatorShowsTranscript,
         "indicatorShowsTranscript",
         false,
         {"indicatorPrefs"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelRig rig;
        const auto model = rig.make();
        // Drops anything logged during construction, so only the setter's calls are compared.
        rig.calls.clear();
        std::vector<Field> seen;
        std::vector<std::string> callsAtNotification;
        const auto subscription = model->subscribe([&](Field field) {
            seen.push_back(field);
            // Snapshots the log as it stood when the observer ran, so the checks below can tell
            // whether the callback had already fired.
            callsAtNotification = rig.calls;
        });
        // The same value is set twice. A write count of 2 proves the second call was not skipped
        // as unchanged.
        for (int round = 1; round <= 2; ++round) {
            c.set(*model);
            EXPECT_EQ(rig.defaults.value(c.key), c.stored);
            EXPECT_EQ(rig.defaults.writes[c.key], round);
        }
        EXPECT_THAT(seen, ElementsAre(c.field, c.field));
        std::vector<std::string> expected;
        // Expected callbacks repeat once per round, e.g. {"hotkey leftOption", "hotkey
        // leftOption"}.
        for (int round = 1; round <= 2; ++round)
            expected.insert(expected.end(), c.callback.begin(), c.callback.end());
        EXPECT_EQ(rig.calls, expected);
        // The observer runs after the assignment and before the callback of that call.
        EXPECT_EQ(callsAtNotification.size(), c.callback.size());
    }
}

TEST(SettingsModelTest, SetterFieldValueIsVisibleToObservers) {
    ModelRig rig;
    const auto model = rig.make();
    std::optional<ModifierHotkey> seen;
    // Reads the model from inside the observer, so the new value must already be assigned when the
    // notification fires.
    const auto subscription = model->subscribe([&](Field) { seen = model->hotkey(); });
    model->setHotkey(ModifierHotkey::fnGlobe);
    EXPECT_EQ(seen, ModifierHotkey::fnGlobe);
}

TEST(SettingsModelTest, LanguageHintsAreStoredOnlyWhenAppliedAndShownAsStored) {
    struct Case {
        std::string typed;
        DefaultsValue stored;
        std::string shown;
    };
    // Expected: lower case, first appearance kept, duplicates dropped, so "EN, zh en" stores en,
    // zh and "fr FR,de" stores fr, de. Input with only separators stores an empty list and shows
    // the default "zh, en". Precomposed and combining spellings of the same word count as one.
    const std::vector<Case> cases = {
        {"EN, zh en", {"en", "zh"}, "en, zh"},
        {"", DefaultsValue::array(), "zh, en"},
        {" , ,", DefaultsValue::array(), "zh, en"},
        {"fr FR,de", {"fr", "de"}, "fr, de"},
        {"Caf\u00E9 cafe\u0301", {"caf\u00E9"}, "caf\u00E9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ModelRig rig;
        const auto model = rig.make();
        rig.calls.clear();
        model->setLanguageHintsText(c.typed);
        // Typing alone stores nothing, and the raw typed text is what the model shows until it is
        // applied.
        EXPECT_FALSE(rig.defaults.value("languageHints"));
        EXPECT_EQ(model->languageHintsText(), c.typed);
        model->applyLanguageHints();
        EXPECT_EQ(rig.defaults.value("languageHints"), c.stored);
        EXPECT_EQ(model->languageHintsText(), c.shown);
        // Applying hints calls back to no one.
        EXPECT_TRUE(rig.calls.empty());
    }
}

TEST(SettingsModelTest, ConflictQueriesOverEveryKeyInBothModes) {
    using enum ModifierHotkey;
    using Severity = HotkeyConflict::Severity;
    struct Case {
        ModifierHotkey key;
        std::optional<Severity> severity;
        bool confirm;
        std::optional<ModifierHotkey> tapAlternative;
    };
    // fnGlobe is the only full conflict and the only key that needs confirmation. rightOption and
    // leftOption raise nothing; every other key is a caution with rightOption as its alternative.
    const std::vector<Case> cases = {
        {rightCommand, Severity::caution, false, rightOption},
        {rightOption, std::nullopt, false, std::nullopt},
        {leftCommand, Severity::caution, false, rightOption},
        {leftOption, std::nullopt, false, std::nullopt},
        {rightControl, Severity::caution, false, rightOption},
        {fnGlobe, Severity::conflict, true, rightOption},
    };
    for (const auto& c : cases) {
        for (const auto mode : allHotkeyActivationModes) {
            SCOPED_TRACE(std::string(rawValue(c.key)) + " " + std::string(rawValue(mode)));
            ModelRig rig;
            const auto model = rig.make();
            model->setHotkey(c.key);
            model->setActivationMode(mode);
            const auto found = model->conflict(c.key);
            EXPECT_EQ(found ? std::optional(found->severity) : std::nullopt, c.severity);
            EXPECT_EQ(model->requiresConfirmation(c.key), c.confirm);
            // An alternative is offered only in tap mode, and only for keys that list one.
            EXPECT_EQ(model->tapModeAlternative(),
                      mode == HotkeyActivationMode::tapToToggle ? c.tapAlternative : std::nullopt);
        }
    }
}

TEST(SettingsModelTest, PermissionsRefreshOnRequestAndPanesOpenAtTheGivenAnchor) {
    ModelRig rig;
    const auto model = rig.make();
    rig.settle();
    std::vector<Field> seen;
    const auto subscription = model->subscribe([&](Field field) { seen.push_back(field); });
    // Changed after the first reading, so the held snapshot stays stale until a new reading
    // arrives.
    rig.permissions = {.microphone = true, .inputMonitoring = true, .accessibility = true};
    ASSERT_TRUE(model->permissions());
    EXPECT_FALSE(model->permissions()->allGranted());
    model->refreshPermissions();
    EXPECT_FALSE(model->permissions()->allGranted()) << "the reading runs on a worker";
    EXPECT_TRUE(model->readingPermissions());
    rig.settle();
    EXPECT_TRUE(model->permissions()->allGranted());
    EXPECT_FALSE(model->readingPermissions());
    model->openPermissionPane(PermissionAnchor::inputMonitoring);
    // An anchor the enum does not name is passed through unchanged.
    model->openPermissionPane("Privacy_Unknown");
    // One reading at construction and one for the refresh; opening panes reads nothing.
    EXPECT_EQ(rig.snapshots, 2);
    // PermissionAnchor::inputMonitoring maps to "Privacy_ListenEvent".
    EXPECT_THAT(rig.calls, ElementsAre("pane Privacy_ListenEvent", "pane Privacy_Unknown"));
    // One notification for the refreshed reading; opening panes announces nothing.
    EXPECT_THAT(seen, ElementsAre(Field::permissions));

    // Requests made while a reading runs are answered by one more reading after it.
    model->refreshPermissions();
    rig.runner.runAll();  // the reading has run; its answer waits for the main thread
    model->refreshPermissions();
    model->refreshPermissions();
    rig.settle();
    // Two readings before this point, one for the request already run, and one more covering both
    // requests made while its answer waited: 4, not 5.
    EXPECT_EQ(rig.snapshots, 4);
}

// A model dropped with its window while a reading runs takes the answer nowhere.
TEST(SettingsModelTest, AReadingOutlivingItsModelIsDropped) {
    ModelRig rig;
    auto model = rig.make();
    model.reset();
    rig.settle();
    // The reading started at construction still runs once; its answer finds no model to update.
    EXPECT_EQ(rig.snapshots, 1);
}

TEST(SettingsModelTest, ClearingReportsItsOutcomeAndOutlivesTheWindowThatStartedIt) {
    struct Case {
        const char* name;
        std::function<void(Promise<bool>&)> answer;
        std::string message;
    };
    // A refusal and a thrown error both produce the same failure message.
    const std::vector<Case> cases = {
        {"cleared", [](auto& p) { p.set_value(true); },
         "Cleared on-device dictation history and corrections."},
        {"refused", [](auto& p) { p.set_value(false); }, "Couldn't clear stored data."},
        {"threw", [](auto& p) { p.set_exception(std::make_exception_ptr(DatabaseError(10, 10, "io"))); },
         "Couldn't clear stored data."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelRig rig;
        auto model = rig.make();
        // The editor's status line is kept apart from the privacy message checked below.
        model->dictionaryEditor().setStatusMessage("kept");
        std::weak_ptr<SettingsModel> weak = model;
        std::optional<std::string> reported;
        // Reads the message through the weak pointer, because the done callback runs after the
        // test has released its own reference.
        model->clearCapturedData([&] { reported = weak.lock()->privacyStatusMessage(); });
        EXPECT_EQ(rig.count("clear"), 1);
        EXPECT_FALSE(model->privacyStatusMessage());
        model.reset();  // the window closes while the application is clearing
        // The pending clear keeps the model alive after the window's reference is gone.
        EXPECT_FALSE(weak.expired());
        c.answer(*rig.clearPromise);
        rig.settle();
        EXPECT_EQ(reported, c.message);
        // Once the outcome is reported, the last reference is released.
        EXPECT_TRUE(weak.expired());
    }
}

// The editor's list and status line are the model's published fields, its changes reach the
// application through the model's callback, and its entries take the model's clock and ids. An
// operation that outlives the model's window still reaches the store and the application.
TEST(SettingsModelTest, TheDictionaryEditorPublishesThroughTheModel) {
    ModelRig rig;
    rig.dictionary->entries = {test::entry("e1", "foo", "Foo")};
    auto model = rig.make();
    rig.settle();
    std::vector<Field> seen;
    const auto subscription = model->subscribe([&](Field field) { seen.push_back(field); });
    auto& editor = model->dictionaryEditor();
    // Nothing is loaded at creation, so this reload is what fills the list and produces the single
    // entries notification.
    editor.reloadDictionary();
    rig.settle();
    EXPECT_THAT(seen, ElementsAre(Field::dictionaryEntries));
    EXPECT_EQ(editor.entries(), rig.dictionary->entries);

    seen.clear();
    editor.addEntry("k8s", "Kubernetes");
    rig.settle();
    EXPECT_THAT(seen, ElementsAre(Field::dictionaryEntries, Field::statusMessage));
    // The clock is read before the id is made, and only then is the application told.
    EXPECT_THAT(rig.calls, ElementsAre("now", "makeID", "dictionaryChange"));
    ASSERT_EQ(rig.dictionary->saved.size(), 1u);
    EXPECT_EQ(rig.dictionary->saved[0].id, "id-1");
    // 1001 is the rig clock's first reading, showing that the entry took the model's clock.
    EXPECT_EQ(rig.dictionary->saved[0].createdAt, 1001);

    // Held, so the delete is still outstanding when the model goes.
    rig.dictionary->hold = true;
    std::optional<bool> deleted;
    editor.deleteEntry("e1", [&](bool ok) { deleted = ok; });
    model.reset();  // the window closes while the store works
    seen.clear();
    rig.dictionary->release();
    rig.settle();
    EXPECT_EQ(deleted, true);
    EXPECT_EQ(rig.count("dictionaryChange"), 2);
    // The model is gone, so no field is announced, yet the store and the application both heard of
    // the delete.
    EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace tellwick
