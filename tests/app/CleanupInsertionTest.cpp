/*
 * Tests for the path from a dictation's cleanup stream to text insertion: the client-side
 * watchdog, insertion outcomes and the rows they write, empty results, and cancellation when a new
 * dictation or key-down overlaps an earlier one. Each test builds on the AppHarness fixture. It
 * drives a signed-in core with `dictate`, feeds cleanup events through `cleanupSends`, and moves
 * the fake clock with `advance`. It then checks the recording indicator, injector, log capture and
 * stored rows.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "AppHarness.h"
#include "foundation/AppPreferences.h"
#include "foundation/Log.h"
#include "injector/InjectionErrors.h"

namespace tellwick::testing {
namespace {

using namespace std::chrono_literals;
using Code = TWXError::Code;

// Only the fixed prefix of the watchdog line, so counting it catches any firing whatever its
// hadFirstToken and elapsed-time suffix.
constexpr const char* kWatchdogLine = "client cleanup watchdog fired";

// Counts captured lines whose message contains `text` anywhere. An empty capture gives 0.
std::size_t countContaining(const Log::Capture& capture, std::string_view text) {
    const auto lines = capture.lines();
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(),
        [&](const Log::CapturedLine& line) { return line.message.find(text) != std::string::npos; }));
}

class CleanupInsertionTest : public AppHarness {
  protected:
    // Sends one token on the current stream; the core shows it.
    void sendToken(const std::string& text) {
        // The count is taken before sending, so the assert below proves exactly this one token
        // reached the indicator.
        const auto shown = factory->indicator->transcripts.size();
        cleanupSends({token(text)}, false);
        ASSERT_EQ(factory->indicator->transcripts.size(), shown + 1);
    }
    // Exact match: `injected(1)` fails if a stale stream also inserted.
    bool injected(std::size_t count) { return factory->injector->texts.size() == count; }
};

TEST_F(CleanupInsertionTest, TheWatchdogAllowsEightSecondsToTheFirstTokenAndTwentyBetweenTokens) {
    launchSignedIn();
    {  // no first token
        Log::Capture capture;
        dictate({"Hello"});
        // One millisecond short of the 8 s first-token budget, so nothing may have fired yet.
        advance(7999ms);
        EXPECT_EQ(countContaining(capture, kWatchdogLine), 0u);
        // Reaching exactly 8000 ms fires, so the bound is inclusive at 8000.
        advance(1ms);
        EXPECT_TRUE(
            capture.hasLine("cleanup", "client cleanup watchdog fired hadFirstToken=false after 8000ms"));
        EXPECT_EQ(factory->indicator->states.back(),
                  IndicatorState::error("Cleanup took too long. Please try again."));
        // What still arrives is dropped.
        cleanupSends({token("late"), cleaned("late")});
        // After the watchdog has fired, the stream's late token and cleaned text must not reach
        // the injector.
        EXPECT_TRUE(factory->injector->texts.empty());
    }
    {  // tokens every 19 s, then a 20 s gap
        Log::Capture capture;
        dictate({"Hello"});
        advance(5s);
        sendToken("a");
        // Elapsed time grows to 5 + 4×19 = 81 s, far past 20 s. No firing shows the 20 s budget
        // restarts with each token rather than counting from the start.
        for (int i = 0; i < 4; ++i) {
            advance(19s);
            sendToken("b");
        }
        EXPECT_EQ(countContaining(capture, kWatchdogLine), 0u);
        // A full 20 s gap after the last token fires, now with hadFirstToken=true.
        advance(20s);
        EXPECT_TRUE(
            capture.hasLine("cleanup", "client cleanup watchdog fired hadFirstToken=true after 20000ms"));
        cleanupSends({cleaned("abbbb")});
        EXPECT_TRUE(factory->injector->texts.empty());
    }
    {  // nothing after done
        Log::Capture capture;
        dictate({"Hello"});
        cleanupSends({token("Hi"), cleaned("Hi")}, false);
        ASSERT_TRUE(injected(1));
        // 60 s is past both budgets. A stream that finished has no watchdog left to fire.
        advance(60s);
        EXPECT_EQ(countContaining(capture, kWatchdogLine), 0u);
    }
}

TEST_F(CleanupInsertionTest, EachInsertionOutcomeWritesItsRow) {
    // Retention is on so the row keeps the raw and cleaned text checked below.
    AppPreferences::setTranscriptRetention(true, defaults);
    const TWXError refused = accessibilityDeniedError();
    const TWXError broken(Code::injectionFailed, "Couldn't insert the text.", "all strategies failed");
    struct Case {
        const char* name;
        std::optional<InjectionStrategyKind> reported;
        InjectionOutcome outcome;
        std::string strategy;
        bool success;
        std::string shown;
    };
    const Case cases[] = {
        {"succeeded", InjectionStrategyKind::clipboardPaste, InjectionOutcome::succeeded(), "clipboardPaste",
         true, "indicator hidden"},
        {"undetectable", InjectionStrategyKind::keystroke, InjectionOutcome::undetectable("org.example.Term"),
         "keystroke", true, "indicator notice(Couldn't verify the text landed here.)"},
        {"failed, none reported", std::nullopt, InjectionOutcome::failed(broken), "fail", false,
         "indicator error(Couldn't insert the text.)"},
        {"accessibility refused", std::nullopt, InjectionOutcome::failed(refused), "fail", false,
         "alert Accessibility access is required"},
    };
    launchSignedIn();
    // With this suggested term, the cleaned "tell wick rocks." is expected to be inserted as
    // "Tellwick rocks.".
    core->corrections().addSuggestedTerm("tell wick", "Tellwick");
    settle();
    std::size_t written = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda captures `c` by reference and is replaced each iteration, so each press uses
        // its own case's outcome.
        factory->injector->respond = [&](const std::string&, std::stop_token) {
            // The row's createdAt is `now` truncated to an integer after this bump, e.g. 7.5 added
            // to a whole launch time leaves a .5 that the cast drops.
            now += 7.5;  // the row is stamped when the insertion returns
            if (c.reported) factory->injector->report({"org.example.Editor", *c.reported});
            return c.outcome;
        };
        press();
        // Three segments: the surrounding spaces are trimmed and the empty one adds nothing,
        // giving rawAsr "tell wick rocks ja". The row's language is expected to be "de".
        finalSegment(" tell wick rocks ", "de");
        finalSegment("ja", "en");
        finalSegment("", "de");
        release();
        done();
        // Cleared here so the journal search below sees only what this insertion showed.
        journal.clear();
        cleanupSends({cleaned("tell wick rocks.")});
        // Exactly one new row per case, even for the failed outcomes.
        ASSERT_EQ(rows().size(), written + 1);
        ++written;
        EXPECT_EQ(factory->injector->texts.back(), "Tellwick rocks.");
        EXPECT_NE(std::find(journal.begin(), journal.end(), c.shown), journal.end());
        DictationLogEntry expected;
        // `ids` holds the last number the environment handed out, which this row is expected to
        // carry.
        expected.id = "ID-" + std::to_string(ids);
        expected.createdAt = static_cast<std::int64_t>(now);
        expected.appBundleID = "org.example.Editor";
        expected.language = "de";
        expected.rawAsr = "tell wick rocks ja";
        expected.cleanedText = "Tellwick rocks.";
        expected.latencyMs = std::nullopt;
        expected.injectionStrategy = c.strategy;
        expected.success = c.success;
        EXPECT_EQ(rows().front(), expected);
    }
}

TEST_F(CleanupInsertionTest, NothingToInsertHidesTheIndicatorAndWritesNoRow) {
    launchSignedIn();
    {
        Log::Capture capture;
        dictate({"Hello"});
        // A sentinel wrapped in whitespace counts as nothing to insert.
        cleanupSends({cleaned("  <EMPTY>\n")});
        EXPECT_TRUE(capture.hasLine("cleanup", "cleanup returned empty/sentinel — nothing to inject"));
        EXPECT_EQ(factory->indicator->states.back(), IndicatorState::hidden());
    }
    {
        Log::Capture capture;
        dictate({"  ", "\n"});
        EXPECT_TRUE(capture.hasLine("cleanup", "cleanup skipped: empty transcript after trim"));
        EXPECT_EQ(factory->indicator->states.back(), IndicatorState::hidden());
        // Across both blocks only the first dictation sent a cleanup request. The whitespace-only
        // transcript never reaches cleanup.
        EXPECT_EQ(factory->cleanup->bodies.size(), 1u);
    }
    // These checks cover both blocks: neither one inserted text or wrote a row.
    EXPECT_TRUE(factory->injector->texts.empty());
    EXPECT_TRUE(rows().empty());
}

// A key-down while the chain is inserting cancels what the chain has not posted yet and discards
// the result: no notice, no observation, no row.
TEST_F(CleanupInsertionTest, AKeyDownDuringTheInsertionCancelsAndDiscardsIt) {
    launchSignedIn();
    bool stopSeenByInjector = false;
    // Presses the hotkey from inside the insertion, so the stop token is already requested when
    // the injector checks it.
    factory->injector->respond = [&](const std::string&, std::stop_token stop) {
        core->handleHotkeyEvent(HotkeyEvent::hotkeyDown(9.0));
        stopSeenByInjector = stop.stop_requested();
        return InjectionOutcome::succeeded();
    };
    Log::Capture capture;
    dictate({"Hello wrold"});
    cleanupSends({cleaned("Hello wrold")});
    ASSERT_TRUE(injected(1));
    EXPECT_TRUE(stopSeenByInjector);
    EXPECT_TRUE(capture.hasLine("injector", "inject result discarded: new session started mid-inject"));
    EXPECT_EQ(factory->indicator->states.back(), IndicatorState::recording());
    // No value reads means the post-insertion observation never started.
    EXPECT_EQ(factory->reader->valueReads, 0);
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(core->sessionActive());
}

// The first stream ends (its insertion returns) after the second dictation's cleanup started: it
// must leave the second stream's watchdog alone.
TEST_F(CleanupInsertionTest, AStaleStreamLeavesTheNewStreamsHandlesAlone) {
    launchSignedIn();
    // Holds background work so the first stream's insertion stays queued while the second
    // dictation begins.
    holdBackground = true;
    // The frontmost application reads are held too: each request goes out once their wait is over.
    dictate({"first"});
    // The held frontmost read releases the cleanup request only after its bounded wait.
    advance(Dictation::frontmostWait);
    const auto queued = background.pendingCount();
    cleanupSends({cleaned("first")});
    ASSERT_EQ(background.pendingCount(), queued + 1);  // the insertion

    Log::Capture capture;
    dictate({"second"});
    advance(Dictation::frontmostWait);
    ASSERT_EQ(factory->cleanup->bodies.size(), 2u);
    // Releasing runs the first insertion only now, after the second stream's handles exist.
    holdBackground = false;
    settle();
    EXPECT_TRUE(capture.hasLine("injector", "inject result discarded: new session started mid-inject"));
    // The second stream's first-token watchdog must still fire at 8000 ms. The stale stream's end
    // must not have cleared it.
    advance(8000ms);
    EXPECT_TRUE(capture.hasLine("cleanup", "client cleanup watchdog fired hadFirstToken=false after 8000ms"));
}

// The next dictation cancels the last one's stream, and what that stream still delivers lands
// nowhere: the new dictation inserts only its own text.
TEST_F(CleanupInsertionTest, AnEarlierStreamIsCancelledAndItsLateEventsAreDropped) {
    launchSignedIn();
    dictate({"first"});
    dictate({"second"});
    ASSERT_EQ(factory->cleanup->streams.size(), 2u);
    // A reference into the fake's stream list, used to push events after it was cancelled.
    const auto& earlier = factory->cleanup->streams[0];
    EXPECT_TRUE(earlier.stop.stop_requested());
    EXPECT_FALSE(factory->cleanup->last().stop.stop_requested());
    // These late events arrive on a stream whose stop was requested, and must insert nothing.
    earlier.send(cleaned("first"));
    earlier.finish();
    settle();
    EXPECT_TRUE(factory->injector->texts.empty());
    cleanupSends({cleaned("second")});
    EXPECT_EQ(factory->injector->texts, std::vector<std::string>{"second"});
}

TEST_F(CleanupInsertionTest, ACleanupErrorIsSurfacedByTheOneRule) {
    launchSignedIn();
    Log::Capture capture;
    dictate({"Hello"});
    cleanupSends({failed(TWXError(Code::cleanupFailed, "Cleanup failed.", "HTTP 500"))});
    EXPECT_TRUE(capture.hasLine("cleanup", "cleanup error: HTTP 500"));
    EXPECT_EQ(factory->indicator->states.back(), IndicatorState::error("Cleanup failed."));
    // 30 s is past both watchdog budgets. A reported error must leave no watchdog running to fire
    // a second message.
    advance(30s);
    EXPECT_EQ(countContaining(capture, kWatchdogLine), 0u);
}

TEST_F(CleanupInsertionTest, MissingCleanupClientOrInjectorIsReported) {
    // The factory builds no cleanup client, so a dictation has nowhere to send its transcript.
    factory->withoutCleanup = true;
    launchSignedIn();
    Log::Capture capture;
    dictate({"Hello"});
    EXPECT_TRUE(capture.hasLine("cleanup", "cleanup client missing (init failed?)"));
    EXPECT_EQ(factory->indicator->states.back(),
              IndicatorState::error("Cleanup is unavailable. Please relaunch."));
}

}  // namespace
}  // namespace tellwick::testing
