/*
 * Checks AppPreferences' static readers and setters over an in-memory defaults store. An empty
 * store reads as fixed defaults, and a stored value of the wrong type or spelling falls back to
 * the default of its own key only. Setters write plain JSON values that read back, with nothing
 * cached between a write and the next read. Readings of all seven preferences are gathered into
 * one comparable struct, so each case checks the whole set at once. Smaller tests cover the script
 * preference's raw string mapping and PermissionState's summaries and equality.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "foundation/AppPreferences.h"
#include "foundation/InMemoryDefaultsStore.h"
#include "foundation/LanguageHints.h"
#include "foundation/PermissionState.h"

namespace tellwick {
namespace {

using nlohmann::json;
using Script = AppPreferences::ScriptPreference;
using Strings = std::vector<std::string>;

// What every reader gives for one stored value (nothing stored when `stored` is absent).
struct Reading {
    Script script;
    bool showsTranscript;
    bool retention;
    Strings hints;
    ModifierHotkey hotkey;
    HotkeyActivationMode mode;
    // Absent means no custom CA file; describe prints it as (system).
    std::optional<std::string> caFile;

    // Defaulted comparison lets EXPECT_EQ compare whole readings field by field.
    bool operator==(const Reading&) const = default;
};

// Results are listed in Reading's field order, so brace initialisation puts each reader's result
// in its own field.
Reading readAll(const DefaultsStore& store) {
    return {AppPreferences::scriptPreference(store),
            AppPreferences::indicatorShowsTranscript(store),
            AppPreferences::transcriptRetention(store),
            AppPreferences::languageHints(store),
            AppPreferences::hotkey(store),
            AppPreferences::activationMode(store),
            AppPreferences::trustedCAFile(store)};
}

// Builds one line of readable text from a reading, so failed comparisons show the values.
std::string describe(const Reading& r) {
    return std::string(AppPreferences::rawValue(r.script)) + " shows=" + std::to_string(r.showsTranscript) +
           " retention=" + std::to_string(r.retention) + " hints=" + LanguageHints::format(r.hints) + " " +
           std::string(rawValue(r.hotkey)) + " " + std::string(rawValue(r.mode)) +
           " ca=" + r.caFile.value_or("(system)");
}

// The reading every reader gives when its key is missing or unusable: simplified script,
// transcript shown, retention off, hints zh then en, rightCommand, holdToTalk and no CA file.
const Reading defaults{Script::simplified,
                       true,
                       false,
                       {"zh", "en"},
                       ModifierHotkey::rightCommand,
                       HotkeyActivationMode::holdToTalk,
                       std::nullopt};

TEST(AppPreferencesTest, AnEmptyStoreReadsAsDefaults) {
    InMemoryDefaultsStore store;
    EXPECT_EQ(readAll(store), defaults) << describe(readAll(store));
}

// One stored value per case, written under the key it targets; the expectation changes only the
// field of that key, so every other reader is checked to stay at its default too.
TEST(AppPreferencesTest, FallbackTable) {
    // expect edits a copy of the defaults into the reading that this stored value should give.
    struct Case {
        std::string_view key;
        json stored;
        std::function<void(Reading&)> expect;
    };
    const auto unchanged = [](Reading&) {};
    // Enum-like strings must match case exactly (Traditional, FnGlobe and TapToToggle fall back),
    // empty strings fall back, and a value of another JSON type falls back for every key.
    // indicatorShowsTranscript moves only for the bool false, not for "false", "NO" or 0.
    // transcriptRetention reads true for true, any non-zero number (even -2.5) and the strings
    // YES, yes, True and 1, but not for no, on or text with a leading space. A CA path is kept as
    // stored, spaces included.
    const std::vector<Case> cases = {
        {"scriptPreference", "traditional", [](Reading& r) { r.script = Script::traditional; }},
        {"scriptPreference", "Traditional", unchanged},
        {"scriptPreference", "simplified", unchanged},
        {"scriptPreference", json::array({"traditional"}), unchanged},
        {"scriptPreference", true, unchanged},

        {"indicatorShowsTranscript", false, [](Reading& r) { r.showsTranscript = false; }},
        {"indicatorShowsTranscript", true, unchanged},
        {"indicatorShowsTranscript", "false", unchanged},
        {"indicatorShowsTranscript", "NO", unchanged},
        {"indicatorShowsTranscript", 0, unchanged},

        {"transcriptRetention", true, [](Reading& r) { r.retention = true; }},
        {"transcriptRetention", false, unchanged},
        {"transcriptRetention", 1, [](Reading& r) { r.retention = true; }},
        {"transcriptRetention", -2.5, [](Reading& r) { r.retention = true; }},
        {"transcriptRetention", 0, unchanged},
        {"transcriptRetention", 0.0, unchanged},
        {"transcriptRetention", "YES", [](Reading& r) { r.retention = true; }},
        {"transcriptRetention", "yes", [](Reading& r) { r.retention = true; }},
        {"transcriptRetention", "True", [](Reading& r) { r.retention = true; }},
        {"transcriptRetention", "1", [](Reading& r) { r.retention = true; }},
        {"transcriptRetention", "no", unchanged},
        {"transcriptRetention", "on", unchanged},
        {"transcriptRetention", " yes", unchanged},
        {"transcriptRetention", "", unchanged},
        {"transcriptRetention", json::array({true}), unchanged},

        {"languageHints", json::array({"ja", "EN"}),
         [](Reading& r) {
             // Hints keep their stored case, and only a non-empty array made wholly of strings is
             // taken; an empty array, or one holding any number, falls back.
             r.hints = {"ja", "EN"};
         }},
        {"languageHints", json::array(), unchanged},
        {"languageHints", json::array({1, 2}), unchanged},
        {"languageHints", json::array({"ja", 2}), unchanged},
        {"languageHints", "ja", unchanged},
        {"languageHints", false, unchanged},

        {"hotkey", "fnGlobe", [](Reading& r) { r.hotkey = ModifierHotkey::fnGlobe; }},
        {"hotkey", "leftOption", [](Reading& r) { r.hotkey = ModifierHotkey::leftOption; }},
        {"hotkey", "rightOption", [](Reading& r) { r.hotkey = ModifierHotkey::rightOption; }},
        {"hotkey", "leftCommand", [](Reading& r) { r.hotkey = ModifierHotkey::leftCommand; }},
        {"hotkey", "FnGlobe", unchanged},
        {"hotkey", 5, unchanged},
        {"hotkey", "", unchanged},

        {"activationMode", "tapToToggle", [](Reading& r) { r.mode = HotkeyActivationMode::tapToToggle; }},
        {"activationMode", "TapToToggle", unchanged},
        {"activationMode", true, unchanged},

        {"trustedCAFile", "/srv/ca/proxy ca.pem", [](Reading& r) { r.caFile = "/srv/ca/proxy ca.pem"; }},
        {"trustedCAFile", "", unchanged},
        {"trustedCAFile", 5, unchanged},
        {"trustedCAFile", json::array({"/srv/ca.pem"}), unchanged},
    };
    // A fresh store per case keeps earlier values out; the failure message shows the key, the
    // stored JSON and what was read.
    for (const auto& c : cases) {
        InMemoryDefaultsStore store;
        store.setValue(c.key, c.stored);
        Reading expected = defaults;
        c.expect(expected);
        const auto actual = readAll(store);
        EXPECT_EQ(actual, expected) << c.key << " = " << c.stored.dump() << " read as " << describe(actual);
    }
}

// Setters store plain JSON strings, bools and arrays under the same keys the readers use, and the
// hints are neither normalised nor deduplicated.
TEST(AppPreferencesTest, SettersStoreTypedValuesThatReadBack) {
    InMemoryDefaultsStore store;
    AppPreferences::setScriptPreference(Script::traditional, store);
    AppPreferences::setIndicatorShowsTranscript(false, store);
    AppPreferences::setTranscriptRetention(true, store);
    AppPreferences::setLanguageHints({"Zh-Hant", "zh-hant"}, store);  // stored as given
    AppPreferences::setHotkey(ModifierHotkey::rightControl, store);
    AppPreferences::setActivationMode(HotkeyActivationMode::tapToToggle, store);

    // These check the raw JSON in the store, not only what the readers make of it.
    EXPECT_EQ(store.value("scriptPreference"), json("traditional"));
    EXPECT_EQ(store.value("indicatorShowsTranscript"), json(false));
    EXPECT_EQ(store.value("transcriptRetention"), json(true));
    EXPECT_EQ(store.value("languageHints"), json::array({"Zh-Hant", "zh-hant"}));
    EXPECT_EQ(store.value("hotkey"), json("rightControl"));
    EXPECT_EQ(store.value("activationMode"), json("tapToToggle"));

    // caFile is left out of the braces, so it stays nullopt, matching that no CA setter is called.
    const Reading expected{Script::traditional,
                           false,
                           true,
                           {"Zh-Hant", "zh-hant"},
                           ModifierHotkey::rightControl,
                           HotkeyActivationMode::tapToToggle};
    EXPECT_EQ(readAll(store), expected) << describe(readAll(store));

    // Nothing is cached: the next write is seen by the next read.
    AppPreferences::setHotkey(ModifierHotkey::fnGlobe, store);
    EXPECT_EQ(AppPreferences::hotkey(store), ModifierHotkey::fnGlobe);
}

// rawValue and scriptPreferenceFromRawValue map the two exact names both ways; any other spelling,
// a capitalised one or the empty string included, gives nullopt.
TEST(AppPreferencesTest, ScriptPreferenceRawValues) {
    EXPECT_EQ(AppPreferences::rawValue(Script::simplified), "simplified");
    EXPECT_EQ(AppPreferences::rawValue(Script::traditional), "traditional");
    EXPECT_EQ(AppPreferences::scriptPreferenceFromRawValue("traditional"), Script::traditional);
    EXPECT_EQ(AppPreferences::scriptPreferenceFromRawValue("simplified"), Script::simplified);
    EXPECT_FALSE(AppPreferences::scriptPreferenceFromRawValue("Simplified").has_value());
    EXPECT_FALSE(AppPreferences::scriptPreferenceFromRawValue("").has_value());
}

// allGranted needs all three flags true and anyMissing is its opposite in each case here; a
// default-constructed state counts as missing.
TEST(AppPreferencesTest, PermissionStateSummaries) {
    const PermissionState noInputMonitoring{true, false, true};
    EXPECT_FALSE(noInputMonitoring.allGranted());
    EXPECT_TRUE(noInputMonitoring.anyMissing());
    const PermissionState all{true, true, true};
    EXPECT_TRUE(all.allGranted());
    EXPECT_FALSE(all.anyMissing());
    EXPECT_TRUE(PermissionState{}.anyMissing());
    EXPECT_NE(noInputMonitoring, all);
    // Equality compares flag by flag, so the same number of true flags in different places is
    // unequal.
    EXPECT_NE((PermissionState{false, true, true}), (PermissionState{true, true, false}));
    EXPECT_EQ(noInputMonitoring, (PermissionState{true, false, true}));
}

}  // namespace
}  // namespace tellwick
