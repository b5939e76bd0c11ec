#include <gtest/gtest.h>

#include <algorithm>

#include "AppHarness.h"
#include "foundation/AppPreferences.h"
#include "foundation/Log.h"
#include "indicator/IndicatorController.h"

namespace tellwick::testing {
namespace {

using Code = TWXError::Code;

std::size_t countLines(const Log::Capture& capture, std::string_view prefix) {
    const auto lines = capture.lines();
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(),
                      [&](const Log::CapturedLine& line) { return line.message.rfind(prefix, 0) == 0; }));
}

bool contains(const Journal& journal, const std::string& entry) {
    return std::find(journal.begin(), journal.end(), entry) != journal.end();
}

class SessionTest : public AppHarness {
  protected:
    void chunk(std::size_t bytes) {
        factory->audio->callbacks.onChunk(std::vector<std::uint8_t>(bytes, 0));
        settle();
    }
    void useTapToToggle() { AppPreferences::setActivationMode(HotkeyActivationMode::tapToToggle, defaults); }
    // A short tap: starts and latches a tap-to-toggle session.
    void tap(double at) {
        press(at);
        release(at + 0.1);
    }
};

TEST_F(SessionTest, KeyDownWhileSignedOutIsRefusedUnlessACaptureIsRunning) {
    useTapToToggle();
    rebuild();
    launchSignedIn();
    tap(1.0);
    ASSERT_TRUE(core->hotkeyCapturing());

    // Signed out while latched: the next press must still stop the microphone.
    core->authCoordinator()->signOut();
    settle();
    ASSERT_FALSE(core->authCoordinator()->isSignedIn());
    journal.clear();
    Log::Capture capture;
    press(3.0);
    EXPECT_EQ(journal, (Journal{"audio.stop", "asr.finish", "indicator processing"}));
    EXPECT_FALSE(capture.hasLine("app", "hotkey ignored: not signed in"));

    // Not capturing any more: now the key is refused, and nothing starts.
    release(3.1);
    journal.clear();
    press(5.0);
    EXPECT_EQ(journal, (Journal{"indicator error(Sign in to dictate)", "window signIn"}));
    EXPECT_TRUE(capture.hasLine("app", "hotkey ignored: not signed in"));
    EXPECT_EQ(factory->asr->serial, 1u);
}

TEST_F(SessionTest, CaptureStopAndRecognitionEventsKeepTheSessionRecord) {
    struct Segment {
        std::string text;
        std::optional<std::string> language;
    };
    struct Case {
        const char* name;
        std::vector<std::size_t> chunks;
        std::vector<Segment> finals;
        int extraStops;
        std::string capturedLine;
        std::string transcript;
        std::string language;
    };
    const Case cases[] = {
        {"64,000 bytes last two seconds",
         {32000, 32000},
         {{"Hello", "en"}},
         0,
         "Captured 2 chunks, 64000 bytes (~2.00s of 16 kHz mono)",
         "Hello",
         "en"},
        {"a second stop logs nothing",
         {3200},
         {{"Hi", "en"}},
         2,
         "Captured 1 chunks, 3200 bytes (~0.10s of 16 kHz mono)",
         "Hi",
         "en"},
        {"a final without a language adds text only",
         {},
         {{" Guten", std::nullopt}, {" Tag ", "de"}, {"!", std::nullopt}},
         0,
         "Captured 0 chunks, 0 bytes (~0.00s of 16 kHz mono)",
         "Guten Tag !",
         "de"},
        {"no language at all",
         {},
         {{"x", std::nullopt}},
         0,
         "Captured 0 chunks, 0 bytes (~0.00s of 16 kHz mono)",
         "x",
         "en"},
    };
    launchSignedIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Log::Capture capture;
        press();
        for (auto bytes : c.chunks) chunk(bytes);
        for (const auto& segment : c.finals) finalSegment(segment.text, segment.language);
        release();
        for (int i = 0; i < c.extraStops; ++i) core->stopCapture();
        EXPECT_EQ(countLines(capture, "Captured "), 1u);
        EXPECT_TRUE(capture.hasLine("audio", c.capturedLine));
        EXPECT_EQ(factory->indicator->states.back(), IndicatorState::processing());
        done();
        ASSERT_FALSE(factory->cleanup->bodies.empty());
        EXPECT_EQ(factory->cleanup->bodies.back().transcript, c.transcript);
        EXPECT_EQ(factory->cleanup->bodies.back().language, c.language);
    }
}

TEST_F(SessionTest, KeyUpAfterARecognitionErrorInHoldToTalkShowsNothingNew) {
    launchSignedIn();
    Log::Capture capture;
    press();
    recognition(ASREvent::Error{TWXError(Code::networkUnreachable, "No connection.", "ws closed")});
    EXPECT_TRUE(capture.hasLine("asr", "ASR error: ws closed"));
    EXPECT_TRUE(core->hotkeyCapturing());
    journal.clear();
    release();
    EXPECT_FALSE(core->hotkeyCapturing());
    EXPECT_EQ(countLines(capture, "Captured "), 1u);
    EXPECT_EQ(journal, (Journal{"audio.stop", "asr.finish"}));
}

TEST_F(SessionTest, DoneWhileLatchedStopsTheMicrophoneAndResetsTheLatchBeforeCleanup) {
    useTapToToggle();
    rebuild();
    launchSignedIn();
    tap(1.0);
    finalSegment("Hello", "en");
    journal.clear();
    done();
    EXPECT_EQ(journal, (Journal{"audio.stop", "asr.cancel", "indicator processing"}));
    EXPECT_EQ(factory->cleanup->bodies.size(), 1u);
    EXPECT_FALSE(core->hotkeyCapturing());
    // The latch is gone: the next press starts a new session instead of stopping one.
    press(5.0);
    EXPECT_EQ(factory->asr->serial, 2u);
    EXPECT_TRUE(core->hotkeyCapturing());
}

TEST_F(SessionTest, ChangingTheModeWhileCapturingStopsCaptureFirst) {
    launchSignedIn();
    Log::Capture capture;
    press();
    core->settingsCallbacks().onActivationModeChange(HotkeyActivationMode::tapToToggle);
    EXPECT_EQ(journal, (Journal{"indicator recording", "asr.start", "audio.start", "audio.stop", "asr.finish",
                                "indicator processing"}));
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message.rfind("Captured 0 chunks", 0), 0u);
    EXPECT_EQ(lines[1].message, "activation mode applied: tapToToggle");
    EXPECT_EQ(core->activationMode(), HotkeyActivationMode::tapToToggle);
}

// An audio failure ends the session as a recognition error does: no "processing" at key-up, no
// latch left set.
TEST_F(SessionTest, AnAudioErrorEndsTheSession) {
    struct Case {
        const char* name;
        HotkeyActivationMode mode;
        TWXError error;
        std::string shown;  // what the user sees: an alert title or the indicator state
    };
    const Case cases[] = {
        {"hold, engine failure", HotkeyActivationMode::holdToTalk,
         TWXError(Code::unexpected, "The microphone stopped.", "engine start failed"),
         "indicator error(The microphone stopped.)"},
        {"toggle, engine failure", HotkeyActivationMode::tapToToggle,
         TWXError(Code::unexpected, "The microphone stopped.", "device change failed"),
         "indicator error(The microphone stopped.)"},
        {"hold, permission", HotkeyActivationMode::holdToTalk,
         TWXError(Code::microphonePermissionDenied, "Microphone denied.", "denied"),
         "alert Microphone access is required"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppPreferences::setActivationMode(c.mode, defaults);
        rebuild();
        launchSignedIn();
        Log::Capture capture;
        press(1.0);
        release(c.mode == HotkeyActivationMode::tapToToggle ? 1.1 : 1.5);  // a tap latches; a hold stops
        if (c.mode == HotkeyActivationMode::holdToTalk) {
            // Start again and fail while the key is held.
            press(3.0);
        }
        journal.clear();
        factory->audio->callbacks.onError(c.error);
        settle();
        EXPECT_TRUE(capture.contains("Audio error: " + c.error.debugDetail));
        EXPECT_TRUE(contains(journal, "asr.cancel"));
        EXPECT_TRUE(contains(journal, c.shown));
        EXPECT_FALSE(core->sessionActive());
        const auto serial = factory->asr->serial;
        if (c.mode == HotkeyActivationMode::holdToTalk) {
            release(4.0);
            EXPECT_NE(factory->indicator->states.back(), IndicatorState::processing());
        } else {
            press(5.0);  // a new session, not the stop of a stale latch
            EXPECT_EQ(factory->asr->serial, serial + 1);
        }
    }
}

// The microphone goes away mid-sentence: capture ends as a release would end it, what was said
// is still recognised and cleaned up, and the user is told why capture stopped.
TEST_F(SessionTest, ALostMicrophoneKeepsWhatWasSaid) {
    const TWXError lost(Code::unexpected, "The microphone was lost while recording.", "source removed");
    for (const auto mode : {HotkeyActivationMode::holdToTalk, HotkeyActivationMode::tapToToggle}) {
        SCOPED_TRACE(std::string(rawValue(mode)));
        AppPreferences::setActivationMode(mode, defaults);
        rebuild();
        launchSignedIn();
        Log::Capture capture;
        if (mode == HotkeyActivationMode::tapToToggle) {
            tap(1.0);
        } else {
            press(1.0);
        }
        finalSegment("Hello there", "en");
        journal.clear();
        factory->audio->callbacks.onLost(lost);
        settle();
        EXPECT_EQ(journal, (Journal{"audio.stop", "asr.finish", "indicator processing",
                                    "indicator error(The microphone was lost while recording.)"}));
        EXPECT_TRUE(capture.contains("Audio error: source removed"));
        EXPECT_TRUE(core->sessionActive());
        EXPECT_FALSE(core->hotkeyCapturing());
        if (mode == HotkeyActivationMode::holdToTalk) release(2.0);  // the key comes up later
        done();
        ASSERT_EQ(factory->cleanup->bodies.size(), 1u);
        EXPECT_EQ(factory->cleanup->bodies[0].transcript, "Hello there");
        // The next key-down starts a new dictation, in either mode.
        const auto serial = factory->asr->serial;
        press(5.0);
        EXPECT_EQ(factory->asr->serial, serial + 1);
        EXPECT_TRUE(core->hotkeyCapturing());
    }
}

// The lost microphone's band is what the user is told about that dictation: its end (the text
// landing, nothing recognised, a cleanup with nothing to insert) leaves the band up for its own
// 2.5 s rather than hiding it at once. The indicator here is the real one, on virtual time.
TEST_F(SessionTest, TheLostMicrophonesBandStaysItsTimeWhateverEndsTheDictation) {
    struct NoPanel final : IndicatorPanel {
        void orderFront() override {}
        void orderOut() override {}
        IndicatorSize size() const override { return {480, 80}; }
        void moveTo(IndicatorPoint) override {}
    };
    struct OneScreen final : IndicatorScreens {
        std::vector<IndicatorRect> usableAreas() const override { return {{0, 0, 1280, 800}}; }
        std::optional<std::size_t> mainScreen() const override { return 0; }
        IndicatorPoint pointer() const override { return {10, 10}; }
    };
    const auto band = IndicatorState::error("The microphone was lost while recording.");
    struct Case {
        const char* end;
        std::vector<std::string> segments;
        std::string cleanedText;
    };
    const Case cases[] = {
        {"the text lands", {"Hello there"}, "Hello there."},
        {"nothing was recognised", {}, ""},
        {"the cleanup has nothing to insert", {"Hmm"}, "<EMPTY>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        rebuild();
        IndicatorController* indicator = nullptr;
        factory->indicatorMaker = [&] {
            auto made = std::make_unique<IndicatorController>(
                [](IndicatorModel&) { return std::make_unique<NoPanel>(); }, std::make_unique<OneScreen>(),
                main);
            indicator = made.get();
            return made;
        };
        launchSignedIn();
        press(1.0);
        for (const auto& segment : c.segments) finalSegment(segment, "en");
        factory->audio->callbacks.onLost(TWXError(Code::unexpected, band.text(), "source removed"));
        settle();
        const auto shownAt = main.now();
        ASSERT_EQ(indicator->model().state.get(), band);

        advance(std::chrono::milliseconds(300));
        release(1.3);
        done();
        advance(std::chrono::milliseconds(400));
        if (!c.segments.empty()) cleanupSends({cleaned(c.cleanedText)});
        advance(std::chrono::milliseconds(300));
        EXPECT_EQ(factory->injector->texts.size(), c.cleanedText == "Hello there." ? 1u : 0u);

        advance(IndicatorController::autoHideDelay - (main.now() - shownAt) - std::chrono::milliseconds(1));
        EXPECT_EQ(indicator->model().state.get(), band) << "hidden before its time";
        advance(std::chrono::milliseconds(1));
        EXPECT_EQ(indicator->model().state.get(), IndicatorState::hidden());
    }
}

// A later start handed over in the first moments after launch chooses its window once the stored
// session has been read: chosen before, it would be sign-in for a user who turns out signed in,
// closed again as the session arrives, leaving nothing in front. Once known, it runs at once.
TEST_F(SessionTest, ALaterStartWhileTheStoredSessionIsReadChoosesOnceItIsKnown) {
    for (const bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "stored session" : "no stored session");
        rebuild();
        if (stored) storeSession("ada@example.com");
        holdBackground = true;  // the keyring has not answered yet
        launch();
        std::vector<bool> chosenSignedIn;
        const auto choose = [&] { chosenSignedIn.push_back(core->authCoordinator()->isSignedIn()); };
        core->whenSessionKnown(choose);
        core->whenSessionKnown(choose);  // a second start meanwhile: still one window
        advance(std::chrono::milliseconds(3000));
        EXPECT_TRUE(chosenSignedIn.empty()) << "chosen before the session was known";

        holdBackground = false;
        settle();
        EXPECT_EQ(chosenSignedIn, std::vector<bool>{stored});
        core->whenSessionKnown(choose);
        EXPECT_EQ(chosenSignedIn, (std::vector<bool>{stored, stored})) << "known now: at once";
    }
}

// A press in the first moments after launch, while the stored session is still being read (a
// keyring asking for its password takes as long as the user takes), captures at once and waits
// for the restore's own answer, however late: signed in, the audio from the press goes to
// recognition in order and the dictation goes on; signed out, it is refused as a press while
// signed out is, and nothing captured is sent.
TEST_F(SessionTest, APressWhileTheStoredSessionIsReadCapturesUntilTheRestoreAnswers) {
    struct Case {
        const char* name;
        bool stored;
        std::chrono::milliseconds restoredAfter;  // after the press
        bool releasedBefore;                      // the key is let go before the answer
        Journal atAnswer;
    };
    const Case cases[] = {
        {"stored session, answered while the key is held",
         true,
         std::chrono::milliseconds(1200),
         false,
         {"window closeSignIn", "asr.start"}},
        {"stored session, answered 2.5 s after the press, the key let go before",
         true,
         std::chrono::milliseconds(2500),
         true,
         {"window closeSignIn", "asr.start", "asr.finish"}},
        {"stored session, answered after 40 s",
         true,
         std::chrono::milliseconds(40'000),
         false,
         {"window closeSignIn", "asr.start"}},
        {"no stored session",
         false,
         std::chrono::milliseconds(800),
         false,
         {"audio.stop", "indicator error(Sign in to dictate)", "window signIn"}},
        {"no stored session, the key let go before",
         false,
         std::chrono::milliseconds(2500),
         true,
         {"indicator error(Sign in to dictate)", "window signIn"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rebuild();
        if (c.stored) storeSession("ada@example.com");
        holdBackground = true;  // the keyring has not answered yet
        launch();
        ASSERT_FALSE(core->authCoordinator()->isSignedIn());
        journal.clear();
        Log::Capture capture;

        press(1.0);
        EXPECT_EQ(journal, (Journal{"indicator recording", "audio.start"})) << "capture starts at the press";
        factory->audio->callbacks.onChunk({'a', 'a'});
        factory->audio->callbacks.onLevel(0.5f);
        factory->audio->callbacks.onLevel(0.5f);  // voiced from here
        factory->audio->callbacks.onChunk({'b'});
        advance(c.restoredAfter / 2);
        if (c.releasedBefore) release(1.0 + static_cast<double>(c.restoredAfter.count()) / 2000.0);
        advance(c.restoredAfter - c.restoredAfter / 2 - std::chrono::milliseconds(1));
        EXPECT_FALSE(contains(journal, "asr.start")) << "a recognition session before the token can exist";
        EXPECT_FALSE(contains(journal, "window signIn")) << "decided before the session was known";
        EXPECT_FALSE(capture.hasLine("app", "hotkey ignored: not signed in"));

        journal.clear();
        advance(std::chrono::milliseconds(1));
        holdBackground = false;
        settle();
        EXPECT_EQ(journal, c.atAnswer);
        EXPECT_EQ(capture.hasLine("app", "hotkey ignored: not signed in"), !c.stored);
        if (!c.stored) {
            EXPECT_TRUE(factory->asr->sent.empty());
            EXPECT_FALSE(core->sessionActive());
            EXPECT_FALSE(core->hotkeyCapturing());
            if (!c.releasedBefore) release(5.0);
            journal.clear();
            press(6.0);  // refused at once now that the state is known
            EXPECT_EQ(journal, (Journal{"indicator error(Sign in to dictate)", "window signIn"}));
            continue;
        }
        // What was said from the press on reaches recognition, in order, then what follows.
        factory->audio->callbacks.onChunk({'c'});
        std::vector<std::string> expected{"aa", "<voiced>", "b"};
        if (!c.releasedBefore) expected.push_back("c");  // after the end frame, nothing more is sent
        EXPECT_EQ(factory->asr->sent, expected);
        finalSegment("Hello there", "en");
        if (!c.releasedBefore) {
            journal.clear();
            release(50.0);
            EXPECT_EQ(journal, (Journal{"audio.stop", "asr.finish", "indicator processing"}));
        }
        done();
        ASSERT_EQ(factory->cleanup->bodies.size(), 1u);
        EXPECT_EQ(factory->cleanup->bodies.back().transcript, "Hello there");
        // The next press is an ordinary one.
        journal.clear();
        press(60.0);
        EXPECT_EQ(journal, (Journal{"indicator recording", "asr.start", "audio.start"}));
        release(61.0);
    }
}

TEST_F(SessionTest, EventsOfAnEarlierRecognitionSessionAreIgnored) {
    const std::vector<std::pair<const char*, decltype(ASREvent::value)>> lateEvents = {
        {"final", ASREvent::Final{"stale words", "fr"}},
        {"error", ASREvent::Error{TWXError(Code::asrTimeout, "Timed out.", "late")}},
        {"done", ASREvent::Done{}},
    };
    launchSignedIn();
    for (const auto& [name, value] : lateEvents) {
        SCOPED_TRACE(name);
        press();
        release();
        press();  // a new session starts; the first one's event is already on its way
        const auto earlier = factory->asr->serial - 1;
        journal.clear();
        recognition(value, earlier);
        EXPECT_TRUE(journal.empty()) << journal.front();
        EXPECT_TRUE(core->sessionActive());
        EXPECT_TRUE(core->hotkeyCapturing());
        finalSegment("fresh", "en");
        release();
        done();
        EXPECT_EQ(factory->cleanup->bodies.back().transcript, "fresh");
        EXPECT_EQ(factory->cleanup->bodies.back().language, "en");
    }
}

TEST_F(SessionTest, AnExpiredOrDroppedSignInSignsOutOnceAndOpensSignIn) {
    for (const Code code : {Code::sessionExpired, Code::notAuthenticated}) {
        SCOPED_TRACE(std::string(TWXError::rawValue(code)));
        rebuild();
        launchSignedIn();
        Log::Capture capture;
        press();
        const TWXError error(code, "Sign in to dictate.", "token refresh failed");
        // Two errors of one session, the second before the first sign-out has finished.
        factory->asr->onEvent(ASREvent{factory->asr->serial, ASREvent::Error{error}});
        factory->asr->onEvent(ASREvent{factory->asr->serial, ASREvent::Error{error}});
        settle();
        EXPECT_TRUE(contains(journal, "indicator error(Sign in to dictate.)"));
        EXPECT_FALSE(core->authCoordinator()->isSignedIn());
        EXPECT_EQ(countLines(capture, "auth session expired mid-use; signed out"), 1u);
        EXPECT_EQ(std::count(journal.begin(), journal.end(), "window signIn"), 1);
        EXPECT_EQ(factory->menu->items[1].title, "Sign In…");
    }
}

// The reader may be busy with a slow accessibility call: the key-down never waits for it, and
// an answer that comes after the next session started is not that session's.
TEST_F(SessionTest, TheFrontmostApplicationIsReadOffTheMainThreadForItsOwnSession) {
    launchSignedIn();
    factory->reader->frontmostAnswers = {"org.example.First", "org.example.Second"};
    holdBackground = true;
    press(1.0);
    EXPECT_EQ(factory->reader->frontmostReads, 0);
    EXPECT_EQ(factory->indicator->states.back(), IndicatorState::recording());
    release(2.0);
    press(3.0);
    holdBackground = false;
    settle();
    EXPECT_EQ(factory->reader->frontmostReads, 2);
    Log::Capture capture;
    finalSegment("Hello", "en");
    release(4.0);
    done();
    EXPECT_TRUE(capture.contains("chars=5 bundle=org.example.Second"));
}

// A short dictation can end before the busy reader has named the application: the cleanup
// request waits for the answer, up to a bound, so its tone is this dictation's.
TEST_F(SessionTest, TheCleanupRequestCarriesTheDictationsApplication) {
    launchSignedIn();
    Log::Capture capture;
    factory->reader->frontmostAnswers = {"org.example.Slow"};
    holdBackground = true;
    dictate({"Hello"});
    EXPECT_TRUE(factory->cleanup->bodies.empty());
    EXPECT_EQ(factory->indicator->states.back(), IndicatorState::processing());
    holdBackground = false;
    settle();
    ASSERT_EQ(factory->cleanup->bodies.size(), 1u);
    EXPECT_TRUE(capture.contains("chars=5 bundle=org.example.Slow"));
    cleanupSends({cleaned("Hello")});
    ASSERT_TRUE(settleUntil([&] { return !rows().empty(); }));

    // A reader that never answers holds the request back for the bound only.
    holdBackground = true;
    dictate({"Again"});
    advance(Dictation::frontmostWait - std::chrono::milliseconds(1));
    EXPECT_EQ(factory->cleanup->bodies.size(), 1u);
    advance(std::chrono::milliseconds(1));
    ASSERT_EQ(factory->cleanup->bodies.size(), 2u);
    EXPECT_TRUE(capture.hasLine("cleanup", "frontmost application unknown after 1000 ms"));
    EXPECT_TRUE(capture.contains("chars=5 bundle=?"));
    // A new dictation drops a request still waiting for the last one's application.
    dictate({"Third"});
    press(9.0);
    holdBackground = false;
    settle();
    advance(Dictation::frontmostWait);
    EXPECT_EQ(factory->cleanup->bodies.size(), 2u);
}

TEST_F(SessionTest, QuotaShowsOnlyItsAlert) {
    launchSignedIn();
    press();
    journal.clear();
    recognition(ASREvent::Error{TWXError(Code::quotaExceeded, "Weekly limit reached.", "429")});
    EXPECT_EQ(journal, (Journal{"audio.stop", "asr.cancel", "indicator hidden",
                                "alert You've reached this week's free dictation limit"}));
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0], quotaExceededAlert());
}

TEST_F(SessionTest, WithoutTheLiveTranscriptNoTextReachesTheIndicatorButTheLevelDoes) {
    for (const bool shows : {true, false}) {
        SCOPED_TRACE(shows);
        AppPreferences::setIndicatorShowsTranscript(shows, defaults);
        core->settingsCallbacks().onIndicatorPrefsChange();
        if (!factory->indicator) launchSignedIn();
        factory->indicator->transcripts.clear();
        factory->indicator->levels.clear();
        press();
        factory->audio->callbacks.onLevel(0.5f);
        recognition(ASREvent::Partial{"Hel", std::nullopt});
        finalSegment("Hello", "en");
        release();
        done();
        cleanupSends({token("Hello"), token("!")}, false);
        ASSERT_TRUE(settleUntil([&] { return !shows || factory->indicator->transcripts.size() == 4; }));
        EXPECT_EQ(factory->indicator->levels, std::vector<float>{0.5f});
        EXPECT_EQ(factory->indicator->transcripts,
                  shows ? (std::vector<std::string>{"Hel", "Hello", "Hello", "Hello!"})
                        : std::vector<std::string>{});
        factory->cleanup->last().finish();
    }
}

TEST_F(SessionTest, HotkeyFailuresAreSurfaced) {
    launchSignedIn();
    Log::Capture capture;
    hotkey(HotkeyEvent::permissionLost());
    EXPECT_TRUE(capture.hasLine("hotkey", "Input Monitoring permission lost; surfacing modal"));
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].anchor, "Privacy_ListenEvent");
    hotkey(HotkeyEvent::registrationFailed());
    EXPECT_TRUE(capture.hasLine("hotkey",
                                "Hotkey registration failed despite Input Monitoring; surfacing error band"));
    EXPECT_EQ(journal,
              (Journal{"indicator hidden", "alert Input Monitoring access is required",
                       "indicator error(The dictation hotkey couldn't start. Please relaunch Tellwick.)"}));
}

}  // namespace
}  // namespace tellwick::testing
