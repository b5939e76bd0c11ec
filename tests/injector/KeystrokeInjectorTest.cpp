/*
 * Tests KeystrokeInjector in its two roles: as a chain strategy through post, where it only types
 * and reports whether it refused, and stand-alone through request, where it also checks trust and
 * the stop token, types, then reads the field to judge the result. Each case builds a fresh Keys
 * bundle of fakes around one FakeField, and typer effects change that field to model what the
 * keystrokes did. Log::Capture then checks the injector's log line.
 */
#include <gtest/gtest.h>

#include "InjectorFakes.h"
#include "foundation/Log.h"
#include "injector/InjectionErrors.h"
#include "injector/KeystrokeInjector.h"

namespace tellwick {
namespace {

using testing::FakeAuthorizer;
using testing::FakeField;
using testing::FakeReader;
using testing::FakeTyper;
using testing::InstantSleeper;

struct Keys {
    // Aggregate order: value "ab", caret 2 (the end), no selection, no beforeRead, no reads yet;
    // screen stays false. So typing "xy" through typeIn gives "abxy", the 2→4 that the "lands" log
    // line shows.
    FakeField field{std::string("ab"), 2, std::nullopt, nullptr, 0};
    std::shared_ptr<FakeReader> reader = std::make_shared<FakeReader>(field);
    std::shared_ptr<FakeAuthorizer> authorizer = std::make_shared<FakeAuthorizer>();
    std::shared_ptr<FakeTyper> typer = std::make_shared<FakeTyper>();
    std::shared_ptr<InstantSleeper> sleeper = std::make_shared<InstantSleeper>();
    // The sleeper's clock is virtual time, so any wait the injector makes returns at once and only
    // moves that clock.
    KeystrokeInjector injector{reader, authorizer, typer, sleeper, sleeper->clock()};
};

// "\r\n" and a lone "\n" count too. Each case uses a fresh Keys so that the typed list starts
// empty.
TEST(KeystrokeInjectorTest, RefusesLineBreaksAndTabsWithoutTyping) {
    for (const std::string text : {"a\nb", "a\r\nb", "a\tb", "\n"}) {
        Keys k;
        const auto refusal = k.injector.post(text, {}, nullptr).refusal;
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(refusal->code, TWXError::Code::injectionFailed);
        EXPECT_TRUE(k.typer->typed.empty());
    }
}

TEST(KeystrokeInjectorTest, AsAStrategyTypesTheWholeTextOnce) {
    Keys k;
    const std::string text = "héllo 👍🏽 你好";
    // A null FieldSeen: post itself never reads the field or waits; judging the result is the
    // chain's job.
    EXPECT_EQ(k.injector.post(text, {}, nullptr).refusal, std::nullopt);
    EXPECT_EQ(k.typer->typed, std::vector<std::string>{text});
    EXPECT_TRUE(k.sleeper->waits.empty());  // only the chain waits and checks
    EXPECT_TRUE(k.authorizer->prompts.empty());
}

TEST(KeystrokeInjectorTest, StandAloneRequestTable) {
    enum class Typing { lands, nothing, unreadableAfter };
    struct Case {
        const char* name;
        std::string text;
        bool trusted;
        bool stopFirst;
        Typing typing;
        InjectionOutcome outcome;
        bool typed;
        const char* logLine;
    };
    // Builds the expected failure so the table compares whole outcomes, including user message and
    // debug detail.
    const auto fail = [](TWXError::Code code, std::string user, std::string detail) {
        return InjectionOutcome::failed(TWXError(code, user, detail));
    };
    const std::vector<Case> cases{
        {"empty", "", true, false, Typing::lands, InjectionOutcome::succeeded(), false,
         "inject skipped: empty text"},
        {"untrusted", "xy", false, false, Typing::lands,
         fail(TWXError::Code::accessibilityDenied,
              "Enable Accessibility for Tellwick in the desktop settings, then try again.",
              "XTest/org.a11y.Status.IsEnabled check returned false"),
         false, "Accessibility denied — keystrokes NOT posted"},
        {"stopped before posting", "xy", true, true, Typing::lands,
         fail(TWXError::Code::injectionFailed, "Cancelled before text could be inserted.",
              "stop requested at pre-post check"),
         false, "inject cancelled before post bundle=Zenity"},
        {"lands", "xy", true, false, Typing::lands, InjectionOutcome::succeeded(), true,
         "inject succeeded length=2→4 bundle=Zenity"},
        {"does not land", "xy", true, false, Typing::nothing,
         fail(TWXError::Code::injectionFailed, "Couldn't insert the text into the focused field.",
              "AT-SPI text did not grow (before=2 chars, after=2 chars, bundle=Zenity)"),
         true, "inject failed: AX value did not grow length=2→2 bundle=Zenity"},
        {"unreadable", "xy", true, false, Typing::unreadableAfter, InjectionOutcome::undetectable("Zenity"),
         true, "inject undetectable: AX value unreadable bundle=Zenity"},
    };
    // The bundle is set to "Zenity" so log lines and the undetectable outcome can name it.
    for (const auto& c : cases) {
        Keys k;
        k.reader->bundleID = "Zenity";
        k.authorizer->trusted = c.trusted;
        // Captures the case and the bundle by reference. lands inserts at the caret, so the value
        // grows from 2 to 4. nothing leaves "ab" unchanged, so the value stays at 2.
        // unreadableAfter drops the value, so the read after typing returns nothing.
        k.typer->effect = [&](std::string_view text) {
            if (c.typing == Typing::lands) k.field.typeIn(std::string(text));
            if (c.typing == Typing::unreadableAfter) k.field.value.reset();
        };
        std::stop_source stop;
        // A stop requested before the call ends the request at the pre-post check, so the typer is
        // never called.
        if (c.stopFirst) stop.request_stop();
        Log::Capture capture;
        EXPECT_EQ(k.injector.request(c.text, stop.get_token()), c.outcome) << c.name;
        EXPECT_EQ(k.typer->typed.size(), c.typed ? 1u : 0u) << c.name;
        EXPECT_TRUE(capture.hasLine("injector", c.logLine)) << c.name;
    }
}

// A refusal means nothing was typed, so the chain may try another way; typing that stopped part-way
// (the target stopped, or another client took the keyboard) left part of the text in the field, so
// it is no refusal, and on its own it is a failure whatever the field reads (here it cannot be read
// at all).
TEST(KeystrokeInjectorTest, WhatTheTyperDidDecidesBothRoles) {
    using State = TypingOutcome::State;
    // One error text is shared by the refusal and the stand-alone failure, so both can be compared
    // by equality.
    const auto couldNot = [](std::string detail) {
        return TWXError(TWXError::Code::injectionFailed, "Couldn't insert the text into the focused field.",
                        std::move(detail));
    };
    struct Case {
        TypingOutcome typing;
        std::optional<TWXError> strategy;
        InjectionOutcome request;
    };
    const Case cases[] = {
        {{State::typed, ""}, std::nullopt, InjectionOutcome::undetectable("Zenity")},
        {{State::refused, "no spare keycode"},
         couldNot("keystrokes not typed: no spare keycode"),
         InjectionOutcome::failed(couldNot("keystrokes not typed: no spare keycode"))},
        {{State::stopped, "typing stopped after 3 of 9 keys"},
         std::nullopt,
         InjectionOutcome::failed(couldNot("typing stopped after 3 of 9 keys"))},
        // A password prompt came up part-way: the user is told why, not that the field failed.
        {{State::keyboardTaken, "keyboard grabbed by another client after 3 of 9 keys"},
         std::nullopt,
         InjectionOutcome::failed(
             keyboardTakenError("keyboard grabbed by another client after 3 of 9 keys"))},
    };
    for (const auto& c : cases) {
        // The strategy role and the stand-alone role each get their own Keys, so typed lists and
        // field state never cross between them.
        Keys strategy;
        strategy.typer->outcome = c.typing;
        EXPECT_EQ(strategy.injector.post("xy", {}, nullptr).refusal, c.strategy) << c.typing.detail;
        Keys alone;
        alone.reader->bundleID = "Zenity";
        alone.typer->outcome = c.typing;
        // The field reads nothing after typing, so only the typer's state decides: typed gives
        // undetectable, and each other state gives a failure.
        alone.typer->effect = [&](std::string_view) { alone.field.value.reset(); };
        EXPECT_EQ(alone.injector.request("xy", {}), c.request) << c.typing.detail;
    }
}

TEST(KeystrokeInjectorTest, StandAloneStopAfterPostingSucceeds) {
    Keys k;
    std::stop_source stop;
    // The stop arrives from inside the typer, after the keys went out. The request still succeeds
    // because the field grew from "ab" to "abxy". No bundle ID is set here, so the log line shows
    // "?".
    k.typer->effect = [&](std::string_view) { stop.request_stop(); };
    Log::Capture capture;
    EXPECT_EQ(k.injector.request("xy", stop.get_token()), InjectionOutcome::succeeded());
    EXPECT_TRUE(
        capture.hasLine("injector", "inject cancelled post-post; keystrokes already in flight bundle=?"));
}

}  // namespace
}  // namespace tellwick
