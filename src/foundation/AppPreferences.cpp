/*
 * Reads and writes the preferences through a DefaultsStore, each reader going to the store on
 * every call. Each no-argument overload forwards to its store overload with standardDefaults().
 * Writers store raw value texts, which are the same texts the readers compare against.
 */
#include "foundation/AppPreferences.h"

#include "foundation/JsonFileDefaultsStore.h"
#include "foundation/LanguageHints.h"

namespace tellwick::AppPreferences {

// Every value other than traditional maps to "simplified".
std::string_view rawValue(ScriptPreference script) {
    return script == ScriptPreference::traditional ? "traditional" : "simplified";
}

std::optional<ScriptPreference> scriptPreferenceFromRawValue(std::string_view raw) {
    if (raw == "simplified") return ScriptPreference::simplified;
    if (raw == "traditional") return ScriptPreference::traditional;
    return std::nullopt;
}

ScriptPreference scriptPreference() {
    return scriptPreference(standardDefaults());
}

// A missing or non-text value compares unequal to "traditional", so it reads as simplified.
ScriptPreference scriptPreference(const DefaultsStore& store) {
    return store.stringValue(Key::scriptPreference) == "traditional" ? ScriptPreference::traditional
                                                                     : ScriptPreference::simplified;
}

void setScriptPreference(ScriptPreference script, DefaultsStore& store) {
    store.setValue(Key::scriptPreference, std::string(rawValue(script)));
}

bool indicatorShowsTranscript() {
    return indicatorShowsTranscript(standardDefaults());
}

// A missing key and any non-Boolean value both give true, so a stored text "false" still shows the
// transcript.
bool indicatorShowsTranscript(const DefaultsStore& store) {
    const auto stored = store.value(Key::indicatorShowsTranscript);
    if (stored && stored->is_boolean()) return stored->get<bool>();
    return true;
}

void setIndicatorShowsTranscript(bool shows, DefaultsStore& store) {
    store.setValue(Key::indicatorShowsTranscript, shows);
}

bool transcriptRetention() {
    return transcriptRetention(standardDefaults());
}

// Leniency comes from boolValue: a stored "YES" or 1 gives true.
bool transcriptRetention(const DefaultsStore& store) {
    return store.boolValue(Key::transcriptRetention);
}

void setTranscriptRetention(bool retain, DefaultsStore& store) {
    store.setValue(Key::transcriptRetention, retain);
}

std::vector<std::string> languageHints() {
    return languageHints(standardDefaults());
}

// A stored empty list reads as the defaults, so writing [] cannot leave the hints empty; a list
// containing any non-text element also gives the defaults.
std::vector<std::string> languageHints(const DefaultsStore& store) {
    auto stored = store.stringArrayValue(Key::languageHints);
    if (!stored || stored->empty()) return LanguageHints::defaults();
    return std::move(*stored);
}

void setLanguageHints(const std::vector<std::string>& hints, DefaultsStore& store) {
    store.setValue(Key::languageHints, hints);
}

ModifierHotkey hotkey() {
    return hotkey(standardDefaults());
}

// A stored text that is not one of the known raw values falls back to the default, just as a
// missing key does.
ModifierHotkey hotkey(const DefaultsStore& store) {
    const auto stored = store.stringValue(Key::hotkey);
    if (!stored) return defaultModifierHotkey;
    return modifierHotkeyFromRawValue(*stored).value_or(defaultModifierHotkey);
}

void setHotkey(ModifierHotkey key, DefaultsStore& store) {
    store.setValue(Key::hotkey, std::string(rawValue(key)));
}

HotkeyActivationMode activationMode() {
    return activationMode(standardDefaults());
}

HotkeyActivationMode activationMode(const DefaultsStore& store) {
    return store.stringValue(Key::activationMode) == "tapToToggle" ? HotkeyActivationMode::tapToToggle
                                                                   : HotkeyActivationMode::holdToTalk;
}

void setActivationMode(HotkeyActivationMode mode, DefaultsStore& store) {
    store.setValue(Key::activationMode, std::string(rawValue(mode)));
}

std::optional<std::string> trustedCAFile() {
    return trustedCAFile(standardDefaults());
}

// An empty stored text counts as unset, so it never names a file.
std::optional<std::string> trustedCAFile(const DefaultsStore& store) {
    auto stored = store.stringValue(Key::trustedCAFile);
    if (!stored || stored->empty()) return std::nullopt;
    return stored;
}

}  // namespace tellwick::AppPreferences
