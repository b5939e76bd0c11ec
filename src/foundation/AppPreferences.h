#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/DefaultsStore.h"
#include "foundation/HotkeyActivationMode.h"
#include "foundation/ModifierHotkey.h"

// Typed readers and writers of the six preference keys. Every reader goes to the store on each
// call and falls back to the key's default on a missing or unrecognised value; text matching is
// exact and case-sensitive. Readers without a store argument use the standard store. Setters
// store values unchanged: normalising is the caller's task.
namespace tellwick::AppPreferences {

// Which Chinese script the cleanup service writes.
enum class ScriptPreference {
    simplified,
    traditional,
};

std::string_view rawValue(ScriptPreference script);
// Exact, case-sensitive match of a raw value; nothing for any other text.
std::optional<ScriptPreference> scriptPreferenceFromRawValue(std::string_view raw);

namespace Key {
inline constexpr std::string_view scriptPreference = "scriptPreference";
inline constexpr std::string_view indicatorShowsTranscript = "indicatorShowsTranscript";
inline constexpr std::string_view transcriptRetention = "transcriptRetention";
inline constexpr std::string_view languageHints = "languageHints";
inline constexpr std::string_view hotkey = "hotkey";
inline constexpr std::string_view activationMode = "activationMode";
inline constexpr std::string_view trustedCAFile = "trustedCAFile";
}  // namespace Key

// Only the text "traditional" gives traditional.
ScriptPreference scriptPreference();
ScriptPreference scriptPreference(const DefaultsStore& store);
void setScriptPreference(ScriptPreference script, DefaultsStore& store);

// Only a stored Boolean counts; anything else (the text "false" too) gives true.
bool indicatorShowsTranscript();
bool indicatorShowsTranscript(const DefaultsStore& store);
void setIndicatorShowsTranscript(bool shows, DefaultsStore& store);

// The store's lenient Boolean reading; missing gives false.
bool transcriptRetention();
bool transcriptRetention(const DefaultsStore& store);
void setTranscriptRetention(bool retain, DefaultsStore& store);

// A non-empty list of texts as stored; anything else gives LanguageHints::defaults().
std::vector<std::string> languageHints();
std::vector<std::string> languageHints(const DefaultsStore& store);
void setLanguageHints(const std::vector<std::string>& hints, DefaultsStore& store);

// One of the six raw values; anything else gives rightCommand.
ModifierHotkey hotkey();
ModifierHotkey hotkey(const DefaultsStore& store);
void setHotkey(ModifierHotkey key, DefaultsStore& store);

// Only the text "tapToToggle" gives tapToToggle.
HotkeyActivationMode activationMode();
HotkeyActivationMode activationMode(const DefaultsStore& store);
void setActivationMode(HotkeyActivationMode mode, DefaultsStore& store);

// The PEM file of a private certificate authority that the service clients trust instead of the
// system's store (a deployment with its own proxy). The non-empty text stored, or nothing. This
// reader does not judge other kinds of value: the launch's trust check refuses them rather than
// falling back to the system's store.
std::optional<std::string> trustedCAFile();
std::optional<std::string> trustedCAFile(const DefaultsStore& store);

}  // namespace tellwick::AppPreferences
