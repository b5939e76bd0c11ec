/*
 * Checks HotkeyConflictChecker::check against a table with one row per modifier hotkey, and checks
 * that HotkeyConflict equality compares severity, message and suggested alternative together. Both
 * Command keys get a caution about Super-shortcuts and Right Control a caution about
 * Ctrl-shortcuts. Fn gets the one outright conflict, and the two Option keys get nothing. Each
 * warning suggests Right Option as the alternative.
 */
#include <gtest/gtest.h>

#include <optional>

#include "foundation/HotkeyConflictChecker.h"

namespace tellwick {
namespace {

using Severity = HotkeyConflict::Severity;

TEST(HotkeyConflictCheckerTest, WarningForEveryKey) {
    const HotkeyConflict super{Severity::caution,
                               "While Super is held, any other key you press becomes a Super-shortcut. "
                               "Brushing a key mid-sentence could trigger one.",
                               ModifierHotkey::rightOption};
    const HotkeyConflict ctrl{Severity::caution,
                              "While Ctrl is held, other keys become Ctrl-shortcuts; some apps and the "
                              "system also bind Ctrl-combos.",
                              ModifierHotkey::rightOption};
    const HotkeyConflict fn{Severity::conflict,
                            "Fn is handled by the keyboard itself — it never reaches the system, so holding "
                            "it to talk will do nothing.",
                            ModifierHotkey::rightOption};
    struct Row {
        ModifierHotkey key;
        std::optional<HotkeyConflict> expected;
    };
    const Row rows[] = {
        {ModifierHotkey::rightCommand, super}, {ModifierHotkey::rightOption, std::nullopt},
        {ModifierHotkey::leftCommand, super},  {ModifierHotkey::leftOption, std::nullopt},
        {ModifierHotkey::rightControl, ctrl},  {ModifierHotkey::fnGlobe, fn},
    };
    // Ties the table to the full key list, so a newly added key fails here until it is given a
    // row.
    ASSERT_EQ(std::size(rows), allModifierHotkeys.size());
    int conflicts = 0;
    for (const auto& row : rows) {
        const auto result = HotkeyConflictChecker::check(row.key);
        EXPECT_EQ(result, row.expected) << rawValue(row.key);
        // Counts the results of conflict severity. Only Fn should be one, so the total must be
        // exactly 1.
        if (result && result->severity == Severity::conflict) ++conflicts;
    }
    EXPECT_EQ(conflicts, 1);
    // Left and Right Command must yield identical warnings, text and alternative included.
    EXPECT_EQ(HotkeyConflictChecker::check(ModifierHotkey::rightCommand),
              HotkeyConflictChecker::check(ModifierHotkey::leftCommand));
}

TEST(HotkeyConflictCheckerTest, EqualityTakesTheAlternativeIntoAccount) {
    // Each of the three fields is varied alone below, and any one difference must make the values
    // unequal.
    const HotkeyConflict with{Severity::caution, "x", ModifierHotkey::rightOption};
    const HotkeyConflict without{Severity::caution, "x", std::nullopt};
    EXPECT_NE(with, without);
    EXPECT_EQ(without, (HotkeyConflict{Severity::caution, "x", std::nullopt}));
    EXPECT_NE(with, (HotkeyConflict{Severity::conflict, "x", ModifierHotkey::rightOption}));
    EXPECT_NE(with, (HotkeyConflict{Severity::caution, "y", ModifierHotkey::rightOption}));
}

}  // namespace
}  // namespace tellwick
