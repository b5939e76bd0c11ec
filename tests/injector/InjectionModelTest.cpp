/*
 * Checks the injector's value types and landing verdict as plain functions, with no desktop behind
 * them. Strategy kinds must survive a round trip through their raw strings, and outcomes must
 * compare by every field. verifyLanding is fed readings of the field from before and after an
 * insertion, and sometimes an expected value; it must return an outcome and a flag saying whether
 * the field stayed unchanged, and log exactly one line. pasteShortcutFor must choose the paste key
 * from the application identifier alone.
 */
#include <gtest/gtest.h>

#include "InjectorFakes.h"
#include "foundation/Log.h"
#include "injector/InjectionOutcome.h"
#include "injector/InjectionStrategyKind.h"
#include "injector/LandingCheck.h"
#include "injector/PasteShortcut.h"

namespace tellwick {
namespace {

TEST(InjectionStrategyKindTest, RawValuesRoundTripAndParseExactly) {
    // The list includes fail, so every kind, not only the working strategies, must parse back from
    // its own raw value.
    for (auto kind : {InjectionStrategyKind::keystroke, InjectionStrategyKind::clipboardPaste,
                      InjectionStrategyKind::accessibilitySetValue, InjectionStrategyKind::fail}) {
        EXPECT_EQ(injectionStrategyKindFromRawValue(rawValue(kind)), kind);
    }
    EXPECT_EQ(rawValue(InjectionStrategyKind::clipboardPaste), "clipboardPaste");
    // Parsing is exact and case-sensitive: this string differs from the raw value only in its
    // first letter and is rejected, as is the empty string.
    EXPECT_EQ(injectionStrategyKindFromRawValue("Keystroke"), std::nullopt);
    EXPECT_EQ(injectionStrategyKindFromRawValue(""), std::nullopt);
}

TEST(InjectionOutcomeTest, AbsentAndEmptyBundleIdentifiersDiffer) {
    EXPECT_EQ(InjectionOutcome::undetectable(std::nullopt), InjectionOutcome::undetectable(std::nullopt));
    // An absent bundle identifier and an empty one are different outcomes, so callers can tell
    // "unknown app" from "app with an empty name".
    EXPECT_NE(InjectionOutcome::undetectable(std::nullopt), InjectionOutcome::undetectable(""));
    const TWXError a(TWXError::Code::injectionFailed, "u", "d");
    const TWXError b(TWXError::Code::injectionFailed, "u", "other");
    // The two errors share code and user message and differ only in detail, yet the outcomes are
    // unequal: equality looks at the detail too.
    EXPECT_NE(InjectionOutcome::failed(a), InjectionOutcome::failed(b));
    EXPECT_NE(InjectionOutcome::failed(a), InjectionOutcome::succeeded());
}

// A nullopt before or after stands for an unreadable field, and an expectedAfter, when present, is
// wrapped as the ExpectedValue. unchanged is the fieldUnchanged the verdict must report.
struct LandingCase {
    const char* name;
    std::optional<std::string> before;
    std::optional<std::string> after;
    std::optional<std::string> bundle;
    std::string text;
    std::optional<std::string> expectedAfter;
    InjectionOutcome outcome;
    bool unchanged;
    const char* logLine;
};

TEST(VerifyLandingTest, OutcomeAndTheOneLogLine) {
    // Every failure here carries the same code and user message, so each case spells out only the
    // detail.
    const auto fail = [](std::string detail) {
        return InjectionOutcome::failed(TWXError(TWXError::Code::injectionFailed,
                                                 "Couldn't insert the text into the focused field.", detail));
    };
    // Lengths in the log and detail count characters, not bytes. The skin-toned thumbs-up counts
    // as one, giving 2→3. Both spellings of café count 4, and being canonically equal, they mean
    // the field did not grow. A selection replaced by text of the same length still succeeds at
    // 6→2 because it matches the expected value.
    const std::vector<LandingCase> cases{
        {"empty field takes five", "", "hello", std::nullopt, "hello", "hello", InjectionOutcome::succeeded(),
         false, "inject succeeded length=0→5 bundle=?"},
        {"unchanged", "hello", "hello", std::nullopt, "xy", "helloxy",
         fail("AT-SPI text did not grow (before=5 chars, after=5 chars, bundle=?)"), true,
         "inject failed: AX value did not grow length=5→5 bundle=?"},
        {"unchanged up to canonical equivalence", "caf\xC3\xA9", "cafe\xCC\x81", "Zenity", "x", std::nullopt,
         fail("AT-SPI text did not grow (before=4 chars, after=4 chars, bundle=Zenity)"), true,
         "inject failed: AX value did not grow length=4→4 bundle=Zenity"},
        {"unreadable before", std::nullopt, "hello", "Zenity", "x", std::nullopt,
         InjectionOutcome::undetectable("Zenity"), false,
         "inject undetectable: AX value unreadable bundle=Zenity"},
        {"unreadable after keeps an absent bundle", "a", std::nullopt, std::nullopt, "x", std::nullopt,
         InjectionOutcome::undetectable(std::nullopt), false,
         "inject undetectable: AX value unreadable bundle=?"},
        {"emoji with skin tone is one character", "ab", "ab👍🏽", "B", "👍🏽", std::nullopt,
         InjectionOutcome::succeeded(), false, "inject succeeded length=2→3 bundle=B"},
        {"typed over a selection as long as the text", "abcdef", "xy", "B", "xy", "xy",
         InjectionOutcome::succeeded(), false, "inject succeeded length=6→2 bundle=B"},
        {"characters dropped", "", "hllo", "B", "héllo", "héllo",
         fail("field changed but does not hold the inserted text (before=0 chars, after=4 chars, bundle=B)"),
         false, "inject failed: field changed but does not hold the inserted text length=0→4 bundle=B"},
        {"grew by something else", "ab", "abz", "B", "xy", std::nullopt,
         fail("field changed but does not hold the inserted text (before=2 chars, after=3 chars, bundle=B)"),
         false, "inject failed: field changed but does not hold the inserted text length=2→3 bundle=B"},
        {"inserted twice", "", "xyxy", "B", "xy", std::nullopt,
         fail("field changed but does not hold the inserted text (before=0 chars, after=4 chars, bundle=B)"),
         false, "inject failed: field changed but does not hold the inserted text length=0→4 bundle=B"},
    };
    for (const auto& c : cases) {
        Log::Capture capture;
        // Cases without expectedAfter are judged from before, after and the text alone.
        const auto expected =
            c.expectedAfter ? std::optional<ExpectedValue>(ExpectedValue{*c.expectedAfter}) : std::nullopt;
        const auto verdict = verifyLanding(c.before, c.after, c.bundle, c.text, expected);
        EXPECT_EQ(verdict.outcome, c.outcome) << c.name;
        EXPECT_EQ(verdict.fieldUnchanged, c.unchanged) << c.name;
        // Every verdict logs exactly one line: at err level for a failure, at info for a success
        // or an undetectable result.
        ASSERT_EQ(capture.lines().size(), 1u) << c.name;
        EXPECT_TRUE(capture.hasLine("injector", c.logLine)) << c.name << ": " << capture.lines()[0].message;
        EXPECT_EQ(capture.lines()[0].level, c.outcome.isFailed() ? spdlog::level::err : spdlog::level::info)
            << c.name;
    }
}

// The user may type on the moment the text shows, before any look: what follows the text where it
// was put is theirs. Anything else that differs from the expected value is still no landing.
TEST(VerifyLandingTest, TypingRightAfterTheTextIsTheUsers) {
    struct Case {
        const char* name;
        std::string after;
        bool landed;
    };
    // With the caret at 1 in "ab", the expected value is "axéb". Only extra text right after the
    // inserted text is allowed.
    const std::string text = "xé";  // put between "a" and "b"
    const Case cases[] = {
        {"exactly", "axéb", true},
        {"typed on right after it", "axé Zb", true},
        {"typed on, in another normal form", "axe\xCC\x81 Zb", true},
        {"typed before it", "a Zxéb", false},
        {"the text twice", "axéxéb", false},
        {"the text twice, then typed on", "axéxé Zb", false},
        {"a character lost, then typed on", "ax Zb", false},
        {"what followed it gone", "axé Z", false},
        {"at the end instead", "abxé Z", false},
    };
    const auto expected = expectedValueAfterInsert(FocusedField{"ab", 1}, text);
    ASSERT_TRUE(expected);
    for (const auto& c : cases) {
        Log::Capture capture;
        // The before reading is always the readable "ab", so only the after reading decides each
        // case.
        EXPECT_EQ(verifyLanding("ab", c.after, "B", text, expected).outcome.isSucceeded(), c.landed)
            << c.name;
    }
}

TEST(PasteShortcutTest, TerminalsGetTheirOwnPasteKey) {
    // Only XTerm gets Shift+Insert. Other terminals get Control+Shift+V, and an unknown app
    // (nullopt) falls back to Control+V, like Zenity.
    const std::pair<std::optional<std::string>, PasteShortcut> cases[] = {
        {"Gnome-terminal", PasteShortcut::controlShiftV},
        {"konsole", PasteShortcut::controlShiftV},
        {"Lxterminal", PasteShortcut::controlShiftV},
        {"XTerm", PasteShortcut::shiftInsert},
        {"Zenity", PasteShortcut::controlV},
        {std::nullopt, PasteShortcut::controlV},
    };
    // value_or names the absent identifier in the failure message, since nullopt cannot be
    // streamed.
    for (const auto& [appID, shortcut] : cases)
        EXPECT_EQ(pasteShortcutFor(appID), shortcut) << appID.value_or("none");
}

}  // namespace
}  // namespace tellwick
