#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "foundation/HotkeyActivationMode.h"
#include "foundation/HotkeyConflict.h"
#include "foundation/ModifierHotkey.h"

namespace tellwick {
namespace {

bool isDown(ModifierHotkey key, std::uint64_t flags) {
    return (flags & deviceFlagMask(key)) != 0;
}

TEST(ModifierHotkeyTest, CasesInPickerOrderWithLabelsAndBits) {
    struct Row {
        ModifierHotkey key;
        std::string raw;
        std::string label;
        std::uint64_t mask;
    };
    const Row rows[] = {
        {ModifierHotkey::rightCommand, "rightCommand", "Right Super (⊞)", 0x10},
        {ModifierHotkey::rightOption, "rightOption", "Right Alt (AltGr)", 0x40},
        {ModifierHotkey::leftCommand, "leftCommand", "Left Super (⊞)", 0x08},
        {ModifierHotkey::leftOption, "leftOption", "Left Alt", 0x20},
        {ModifierHotkey::rightControl, "rightControl", "Right Ctrl", 0x2000},
        {ModifierHotkey::fnGlobe, "fnGlobe", "Fn", 0x800000},
    };
    ASSERT_EQ(allModifierHotkeys.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        EXPECT_EQ(allModifierHotkeys[i], row.key) << row.raw;
        EXPECT_EQ(rawValue(row.key), row.raw);
        EXPECT_EQ(displayName(row.key), row.label);
        EXPECT_EQ(deviceFlagMask(row.key), row.mask) << row.raw;
        EXPECT_EQ(modifierHotkeyFromRawValue(row.raw), row.key);
    }
    EXPECT_EQ(defaultModifierHotkey, ModifierHotkey::rightCommand);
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

TEST(ModifierHotkeyTest, OnlyTheKeysOwnBitCountsAsDown) {
    constexpr std::uint64_t anyCommand = 0x100000;  // set for either Super key, so it tells nothing
    struct Row {
        ModifierHotkey key;
        std::uint64_t flags;
        bool down;
    };
    const Row rows[] = {
        {ModifierHotkey::rightCommand, anyCommand | 0x08, false},
        {ModifierHotkey::rightCommand, anyCommand | 0x10, true},
        {ModifierHotkey::rightCommand, anyCommand, false},
        {ModifierHotkey::leftCommand, anyCommand | 0x08, true},
        {ModifierHotkey::leftCommand, anyCommand | 0x10, false},
        {ModifierHotkey::rightOption, 0x80000 | 0x20, false},
        {ModifierHotkey::leftOption, 0x80000 | 0x20, true},
        {ModifierHotkey::rightControl, 0x40000 | 0x01, false},
        {ModifierHotkey::rightControl, 0x40000 | 0x2000, true},
        {ModifierHotkey::fnGlobe, 0x800000, true},
        {ModifierHotkey::fnGlobe, 0xFFFFFFFFFFFFFFFFull, true},
        {ModifierHotkey::fnGlobe, 0xFFFFFFFFFF7FFFFFull, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(isDown(row.key, row.flags), row.down)
            << rawValue(row.key) << " flags=0x" << std::hex << row.flags;
    }
    std::set<std::uint64_t> distinct;
    for (const auto key : allModifierHotkeys) distinct.insert(deviceFlagMask(key));
    EXPECT_EQ(distinct.size(), allModifierHotkeys.size());
}

TEST(ModifierHotkeyTest, ActivationModesInPickerOrder) {
    ASSERT_EQ(allHotkeyActivationModes.size(), 2u);
    EXPECT_EQ(allHotkeyActivationModes[0], HotkeyActivationMode::holdToTalk);
    EXPECT_EQ(displayName(HotkeyActivationMode::holdToTalk), "Hold to talk");
    EXPECT_EQ(rawValue(HotkeyActivationMode::holdToTalk), "holdToTalk");
    EXPECT_EQ(allHotkeyActivationModes[1], HotkeyActivationMode::tapToToggle);
    EXPECT_EQ(displayName(HotkeyActivationMode::tapToToggle), "Tap to toggle");
    EXPECT_EQ(rawValue(HotkeyActivationMode::tapToToggle), "tapToToggle");
}

}  // namespace
}  // namespace tellwick
