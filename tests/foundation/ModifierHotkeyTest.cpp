#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <set>
#include <string>

#include "foundation/HotkeyActivationMode.h"
#include "foundation/HotkeyConflict.h"
#include "foundation/ModifierHotkey.h"

namespace tellwick {
namespace {

// The flags word's bits that say "some Shift/Control/Option/Command is down" without telling
// which side: a hotkey's own bit must never be one of them.
constexpr std::uint64_t sideIndependentBits = 0x20000 | 0x40000 | 0x80000 | 0x100000;

bool isDown(ModifierHotkey key, std::uint64_t flags) {
    return (flags & deviceFlagMask(key)) != 0;
}

// The picker and the preferences name keys by these lists and names; the exact names stored and
// shown are pinned where they are stored (AppPreferencesTest) and shown (SettingsViewTest).
TEST(ModifierHotkeyTest, EveryKeyIsListedOnceInItsOwnOrderAndRoundTripsThroughItsStoredName) {
    std::set<std::string_view> raws;
    std::set<std::string_view> labels;
    for (std::size_t i = 0; i < allModifierHotkeys.size(); ++i) {
        const auto key = allModifierHotkeys[i];
        const auto raw = rawValue(key);
        // The settings view indexes its picker by the enumeration's value.
        EXPECT_EQ(static_cast<std::size_t>(key), i) << raw;
        EXPECT_EQ(modifierHotkeyFromRawValue(raw), key) << raw;
        EXPECT_FALSE(raw.empty());
        raws.insert(raw);
        const auto label = displayName(key);
        labels.insert(label);
        // A label names the same side as the stored name, and only the Fn key has none.
        EXPECT_EQ(label.starts_with("Right "), raw.starts_with("right")) << raw << " / " << label;
        EXPECT_EQ(label.starts_with("Left "), raw.starts_with("left")) << raw << " / " << label;
        EXPECT_EQ(label == "Fn", key == ModifierHotkey::fnGlobe) << raw << " / " << label;
    }
    EXPECT_EQ(raws.size(), allModifierHotkeys.size()) << "two keys share a stored name";
    EXPECT_EQ(labels.size(), allModifierHotkeys.size()) << "two keys share a label";
}

TEST(ModifierHotkeyTest, ParsingIsExactAndCaseSensitive) {
    for (const char* text : {"RightCommand", "", "rightcommand", "rightCommand ", "0"}) {
        EXPECT_FALSE(modifierHotkeyFromRawValue(text).has_value()) << "'" << text << "'";
    }
    EXPECT_EQ(hotkeyActivationModeFromRawValue("tapToToggle"), HotkeyActivationMode::tapToToggle);
    EXPECT_EQ(hotkeyActivationModeFromRawValue("holdToTalk"), HotkeyActivationMode::holdToTalk);
    EXPECT_FALSE(hotkeyActivationModeFromRawValue("TapToToggle").has_value());
    EXPECT_EQ(hotkeyConflictSeverityFromRawValue("conflict"), HotkeyConflict::Severity::conflict);
    EXPECT_EQ(hotkeyConflictSeverityFromRawValue("caution"), HotkeyConflict::Severity::caution);
    EXPECT_FALSE(hotkeyConflictSeverityFromRawValue("Caution").has_value());
}

// Each key owns one bit of its own: down is that bit alone, whatever else the word holds.
TEST(ModifierHotkeyTest, OnlyTheKeysOwnBitCountsAsDown) {
    for (const auto key : allModifierHotkeys) {
        const auto mask = deviceFlagMask(key);
        EXPECT_EQ(std::popcount(mask), 1) << rawValue(key);
        EXPECT_EQ(mask & sideIndependentBits, 0u) << rawValue(key);
        for (const auto other : allModifierHotkeys) {
            EXPECT_EQ(isDown(key, deviceFlagMask(other) | sideIndependentBits), key == other)
                << rawValue(key) << " while " << rawValue(other) << " is down";
        }
    }
}

TEST(ModifierHotkeyTest, EveryActivationModeIsListedOnceInItsOwnOrderAndRoundTrips) {
    std::set<std::string_view> labels;
    for (std::size_t i = 0; i < allHotkeyActivationModes.size(); ++i) {
        const auto mode = allHotkeyActivationModes[i];
        EXPECT_EQ(static_cast<std::size_t>(mode), i) << rawValue(mode);
        EXPECT_EQ(hotkeyActivationModeFromRawValue(rawValue(mode)), mode) << rawValue(mode);
        EXPECT_FALSE(displayName(mode).empty()) << rawValue(mode);
        labels.insert(displayName(mode));
    }
    EXPECT_EQ(labels.size(), allHotkeyActivationModes.size()) << "two modes share a label";
}

}  // namespace
}  // namespace tellwick
