#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <sqlite3.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>

#include "AppHarness.h"
#include "foundation/AppPreferences.h"
#include "foundation/HotkeyConflictChecker.h"
#include "foundation/Log.h"
#include "settings/SettingsDictionary.h"
#include "settings/SettingsModel.h"

namespace tellwick::testing {
namespace {

using namespace std::chrono_literals;
using State = AuthCoordinator::State;

class LaunchMenuTest : public AppHarness {
  protected:
    void breakStore(const char* sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((factory->folder / "store.db").c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    static DictationLogEntry rowAt(const std::string& id, std::int64_t createdAt) {
        DictationLogEntry row;
        row.id = id;
        row.createdAt = createdAt;
        row.injectionStrategy = "keystroke";
        row.success = true;
        return row;
    }
    void addTerm() {
        core->corrections().addSuggestedTerm("tell wick", "Tellwick");
        settle();
        ASSERT_EQ(core->dictionaryTerms(), std::vector<std::string>{"Tellwick"});
    }
};

TEST_F(LaunchMenuTest, LaunchBuildsEveryComponentInOrderThenOpensTheStoreInTheBackground) {
    Log::Capture capture;
    core->launch(factory);
    EXPECT_EQ(factory->calls,
              (std::vector<std::string>{"statusMenu", "indicator", "updater", "authAPI", "sessionStorage",
                                        "recognizer", "cleanup", "valueReader", "injector", "audio",
                                        "hotkey rightCommand"}));
    EXPECT_EQ(journal,
              (Journal{"hotkey.start", "probe microphone", "probe inputMonitoring", "probe accessibility"}));
    EXPECT_FALSE(core->store().has_value());
    settle();
    EXPECT_EQ(factory->calls.back(), "sleeper");
    EXPECT_EQ(factory->calls.at(factory->calls.size() - 2), "openStore");
    ASSERT_TRUE(core->store().has_value());
    const auto lines = capture.lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0].message,
              "Tellwick launched: activationPolicy=accessory (menu-bar agent, no Dock icon)");
    EXPECT_TRUE(capture.hasLine("store", "LocalStore opened + migrated"));
    EXPECT_TRUE(capture.hasLine("store", "dictionary loaded: 0 bias terms"));
    EXPECT_FALSE(capture.contains("onboarding"));
    EXPECT_EQ(factory->menu->items, appMenuItems(State::signedOut()));
}

TEST_F(LaunchMenuTest, OnboardingOpensOnlyWhenAPermissionIsMissingAndAfterEverythingIsBuilt) {
    const PermissionState cases[] = {
        {true, true, true},  {true, true, false},   {false, true, true},
        {true, false, true}, {false, false, false},
    };
    for (const auto& granted : cases) {
        SCOPED_TRACE(::testing::Message()
                     << granted.microphone << granted.inputMonitoring << granted.accessibility);
        rebuild();
        permissions.granted = granted;
        Log::Capture capture;
        launch();
        Journal expected{"hotkey.start", "probe microphone", "probe inputMonitoring", "probe accessibility"};
        if (granted.anyMissing()) expected.push_back("window onboarding");
        EXPECT_EQ(journal, expected);
        EXPECT_EQ(capture.hasLine("app", "onboarding: presenting (a required permission is missing)"),
                  granted.anyMissing());
    }
}

TEST_F(LaunchMenuTest, TheHotkeyIsCheckedForConflictsAtLaunch) {
    for (const auto key : allModifierHotkeys) {
        SCOPED_TRACE(std::string(rawValue(key)));
        rebuild();
        AppPreferences::setHotkey(key, defaults);
        Log::Capture capture;
        launch();
        EXPECT_EQ(factory->calls.at(10), "hotkey " + std::string(rawValue(key)));
        const auto conflict = HotkeyConflictChecker::check(key);
        const bool blocking = conflict && conflict->severity == HotkeyConflict::Severity::conflict;
        const bool caution = conflict && conflict->severity == HotkeyConflict::Severity::caution;
        EXPECT_EQ(
            capture.hasLine("hotkey", "hotkey conflict at launch: " + (conflict ? conflict->reason : "")),
            blocking);
        EXPECT_EQ(
            capture.hasLine("hotkey", "hotkey caution at launch: " + (conflict ? conflict->reason : "")),
            caution);
        EXPECT_EQ(factory->indicator->states,
                  blocking ? std::vector<IndicatorState>{IndicatorState::error(conflict->reason)}
                           : std::vector<IndicatorState>{});
    }
}

TEST_F(LaunchMenuTest, WithoutAStoreDictationStillWorksButWritesNothing) {
    factory->storeFails = true;
    Log::Capture capture;
    launchSignedIn();
    EXPECT_TRUE(capture.hasLine("store", "LocalStore open failed: cannot open store.db"));
    EXPECT_FALSE(core->store().has_value());
    dictate({"Hello"});
    cleanupSends({cleaned("Hello.")});
    ASSERT_TRUE(settleUntil([&] { return !factory->injector->texts.empty(); }));
    EXPECT_EQ(factory->indicator->states.back(), IndicatorState::hidden());
    EXPECT_EQ(factory->reader->valueReads, 0);  // no observation
    EXPECT_FALSE(core->dictionaryRepository().has_value());
    EXPECT_FALSE(core->housekeeping().clearCapturedData().get());
}

TEST_F(LaunchMenuTest, ExpiredRowsArePurgedAtLaunchAndOnceADay) {
    const std::int64_t cutoff = static_cast<std::int64_t>(kLaunchTime) - Housekeeping::retentionSeconds;
    {
        const auto store = LocalStore::open(factory->folder / "store.db");
        store.dictationLog().insert(rowAt("OLD", cutoff - 1), false).get();
        store.dictationLog().insert(rowAt("EDGE", cutoff), false).get();
        store.dictationLog().insert(rowAt("NEW", cutoff + 86400), false).get();
    }
    launch();
    auto ids = [&] {
        std::vector<std::string> out;
        for (const auto& row : rows()) out.push_back(row.id);
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(ids(), (std::vector<std::string>{"EDGE", "NEW"}));
    now += 86400;  // a day later the cutoff has moved on by a day
    advance(24h - 1ms);
    EXPECT_EQ(ids(), (std::vector<std::string>{"EDGE", "NEW"}));
    advance(1ms);
    EXPECT_EQ(ids(), (std::vector<std::string>{"NEW"}));
}

TEST_F(LaunchMenuTest, TheAccountItemFollowsTheSignInState) {
    struct Case {
        State state;
        MenuItem item;
    };
    const Case cases[] = {
        {State::signedOut(), {"Sign In…", MenuAction::signIn, true}},
        {State::codeSent("a&b@example.com"), {"Signing in…", MenuAction::signIn, true}},
        {State::signedIn("a&b@example.com"), {"Sign Out (a&b@example.com)", MenuAction::signOut, true}},
    };
    for (const auto& c : cases) {
        const auto items = appMenuItems(c.state);
        ASSERT_EQ(items.size(), 7u);
        EXPECT_EQ(items[1], c.item);
        EXPECT_EQ(items[0], (MenuItem{"Tellwick", MenuAction::none, false}));
        EXPECT_TRUE(items[2].separator && items[5].separator);
        EXPECT_EQ(items[3], (MenuItem{"Settings…", MenuAction::settings, true, false, "Ctrl+,"}));
        EXPECT_EQ(items[4], (MenuItem{"Check for Updates…", MenuAction::checkForUpdates, true}));
        EXPECT_EQ(items[6], (MenuItem{"Quit", MenuAction::quit, true, false, "Ctrl+Q"}));
    }
    launchSignedIn();
    EXPECT_EQ(factory->menu->items[1].title, "Sign Out (ada@example.com)");
    core->performMenuAction(MenuAction::signIn);
    core->performMenuAction(MenuAction::settings);
    core->performMenuAction(MenuAction::checkForUpdates);
    EXPECT_EQ(journal, (Journal{"window signIn", "window settings", "updater.check"}));
}

TEST_F(LaunchMenuTest, SigningInClosesTheSignInWindow) {
    launch();
    factory->authAPI->onVerify = [](const std::string& email, const std::string&) {
        return AuthSession{"at-2", "rt-2", secondsSinceReferenceDate(kLaunchTime) + 3600, email};
    };
    core->authCoordinator()->sendCode("ada@example.com");
    settle();
    EXPECT_EQ(factory->menu->items[1].title, "Signing in…");
    journal.clear();
    core->authCoordinator()->verifyCode("123456");
    settle();
    EXPECT_EQ(journal, Journal{"window closeSignIn"});
    EXPECT_EQ(factory->menu->items[1].title, "Sign Out (ada@example.com)");
}

// The wipe starts with the sign-out, before the service's logout has answered.
TEST_F(LaunchMenuTest, SignOutWipesLocalDataAtOnce) {
    launchSignedIn();
    addTerm();
    holdBackground = true;
    Log::Capture capture;
    core->performMenuAction(MenuAction::signOut);
    settle();
    ASSERT_EQ(alerts.choices.size(), 1u);
    alerts.choices[0](0);  // "Sign Out"
    settle();
    EXPECT_TRUE(core->authCoordinator()->isSignedIn());  // the logout has not run yet
    EXPECT_TRUE(core->store()->dictionary().all().get().empty());
    holdBackground = false;
    settle();
    EXPECT_TRUE(core->dictionaryTerms().empty());
    EXPECT_TRUE(core->dictionarySnapEntries().empty());
    EXPECT_TRUE(capture.hasLine("store", "wiped local data on sign-out (no per-user scoping at v1)"));
    EXPECT_FALSE(core->authCoordinator()->isSignedIn());
    EXPECT_EQ(factory->menu->items[1].title, "Sign In…");
}

// Sign Out from the menu asks first when the wipe would remove the user's dictionary or history,
// saying what goes; Cancel keeps everything and the user signed in. One question at a time, and
// data the store cannot count is asked about as if it were there.
TEST_F(LaunchMenuTest, SignOutAsksFirstWhenItWouldRemoveTheUsersData) {
    const std::string keepTerms =
        " To keep your terms, choose Cancel and export them in Settings \u203A Dictionary first.";
    struct Case {
        const char* name;
        int terms;
        int dictations;
        const char* broken;                 // SQL that stops the store counting
        std::optional<std::size_t> answer;  // nothing: no question is asked
        std::string text;
        bool signedOut;
    };
    const std::vector<Case> cases = {
        {"nothing stored", 0, 0, nullptr, std::nullopt, "", true},
        {"one term, cancelled", 1, 0, nullptr, 1,
         "Signing out removes from this computer your personal dictionary (1 term)." + keepTerms, false},
        {"history only, confirmed", 0, 2, nullptr, 0,
         "Signing out removes from this computer your dictation history (2 dictations).", true},
        {"both, confirmed", 2, 1, nullptr, 0,
         "Signing out removes from this computer your personal dictionary (2 terms) and your dictation "
         "history (1 dictation)." +
             keepTerms,
         true},
        {"uncountable, cancelled", 1, 0, "DROP TABLE dictation_log", 1,
         "Signing out removes from this computer your personal dictionary and your dictation history." +
             keepTerms,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rebuild();
        alerts.shown.clear();
        alerts.choices.clear();
        launchSignedIn();
        for (int i = 0; i < c.terms; ++i) {
            core->store()
                ->dictionary()
                .save(DictionaryEntry{"T" + std::to_string(i), "term " + std::to_string(i), "Term",
                                      std::nullopt, 1.0, DictionaryEntry::Source::manual, 1, 1})
                .get();
        }
        for (int i = 0; i < c.dictations; ++i) {
            core->store()->dictationLog().insert(rowAt("R" + std::to_string(i), 1), false).get();
        }
        if (c.broken) breakStore(c.broken);
        Log::Capture capture;

        core->performMenuAction(MenuAction::signOut);
        settle();
        if (!c.answer) {
            EXPECT_TRUE(alerts.shown.empty());
        } else {
            ASSERT_EQ(alerts.shown.size(), 1u);
            EXPECT_EQ(alerts.shown[0].title, "Sign out of Tellwick?");
            EXPECT_EQ(alerts.shown[0].text, c.text);
            EXPECT_EQ(alerts.shown[0].buttons, (std::vector<std::string>{"Sign Out", "Cancel"}));
            EXPECT_TRUE(core->authCoordinator()->isSignedIn()) << "nothing happens before the answer";
            EXPECT_EQ(core->store()->dictionary().all().get().size(), static_cast<std::size_t>(c.terms));
            core->performMenuAction(MenuAction::signOut);
            settle();
            EXPECT_EQ(alerts.shown.size(), 1u) << "a second Sign Out while asking asks nothing more";
            alerts.choices[0](*c.answer);
            settle();
        }
        EXPECT_EQ(core->authCoordinator()->isSignedIn(), !c.signedOut);
        EXPECT_EQ(capture.hasLine("store", "wiped local data on sign-out (no per-user scoping at v1)"),
                  c.signedOut);
        EXPECT_EQ(core->store()->dictionary().all().get().size(),
                  c.signedOut ? 0u : static_cast<std::size_t>(c.terms));
        if (!c.broken) {
            EXPECT_EQ(rows().size(), c.signedOut ? 0u : static_cast<std::size_t>(c.dictations));
        }
        if (c.signedOut) continue;
        // Asked again later, the question comes again.
        core->performMenuAction(MenuAction::signOut);
        settle();
        EXPECT_EQ(alerts.shown.size(), 2u);
    }
}

TEST_F(LaunchMenuTest, AFailedWipeKeepsTheTerms) {
    launchSignedIn();
    addTerm();
    breakStore("DROP TABLE corrections");
    Log::Capture capture;
    core->performSignOut();
    settle();
    EXPECT_TRUE(capture.contains("sign-out wipe failed: "));
    EXPECT_EQ(core->dictionaryTerms(), std::vector<std::string>{"Tellwick"});
    EXPECT_FALSE(core->authCoordinator()->isSignedIn());
}

TEST_F(LaunchMenuTest, ClearingCapturedDataReportsWhetherItCleared) {
    launchSignedIn();
    addTerm();
    core->store()->dictationLog().insert(rowAt("R1", 1), false).get();
    {
        Log::Capture capture;
        auto cleared = core->settingsCallbacks().onClearCapturedData();
        settle();
        EXPECT_TRUE(cleared.get());
        EXPECT_TRUE(capture.hasLine("store", "cleared on-device captured data (user request)"));
        EXPECT_TRUE(rows().empty());
        EXPECT_EQ(core->store()->dictionary().all().get().size(), 1u);
    }
    {
        breakStore("DROP TABLE corrections");
        Log::Capture capture;
        auto cleared = core->settingsCallbacks().onClearCapturedData();
        settle();
        EXPECT_FALSE(cleared.get());
        EXPECT_TRUE(capture.contains("clear captured data failed: "));
    }
}

TEST_F(LaunchMenuTest, PermissionAlertsHideTheIndicatorAndOpenTheirPaneOnlyOnOpenSettings) {
    struct Case {
        Permission permission;
        Alert alert;
    };
    const std::vector<std::string> buttons{"Open Settings", "Cancel"};
    const Case cases[] = {
        {Permission::microphone,
         {Alert::Style::warning, "Microphone access is required",
          "Tellwick needs the microphone to capture your speech.", buttons, "Privacy_Microphone"}},
        {Permission::inputMonitoring,
         {Alert::Style::warning, "Input Monitoring access is required",
          "Tellwick needs Input Monitoring to detect the dictation hotkey.", buttons, "Privacy_ListenEvent"}},
        {Permission::accessibility,
         {Alert::Style::warning, "Accessibility access is required",
          "Tellwick needs Accessibility to insert the cleaned text at your cursor.", buttons,
          "Privacy_Accessibility"}},
    };
    launchSignedIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alert.title);
        journal.clear();
        alerts.shown.clear();
        alerts.choices.clear();
        panes.anchors.clear();
        core->alerts().presentPermissionAlert(c.permission);
        EXPECT_EQ(journal, (Journal{"indicator hidden", "alert " + c.alert.title}));
        ASSERT_EQ(alerts.shown.size(), 1u);
        EXPECT_EQ(alerts.shown[0], c.alert);
        alerts.choices[0](1);  // Cancel
        EXPECT_TRUE(panes.anchors.empty());
        alerts.choices[0](0);  // Open Settings
        EXPECT_EQ(panes.anchors, std::vector<std::string>{*c.alert.anchor});
    }
    const Alert quota = quotaExceededAlert();
    EXPECT_EQ(quota.style, Alert::Style::informational);
    EXPECT_EQ(quota.title, "You've reached this week's free dictation limit");
    EXPECT_EQ(
        quota.text,
        "Tellwick is free during early access, with a weekly word limit that resets on a rolling 7-day basis "
        "— your limit frees up as the week rolls forward.");
    EXPECT_EQ(quota.buttons, std::vector<std::string>{"OK"});
    EXPECT_FALSE(quota.anchor.has_value());
}

TEST_F(LaunchMenuTest, SettingsCallbacksReachTheirTargetsAndNothingOnceTheCoreIsGone) {
    launchSignedIn();
    auto callbacks = core->settingsCallbacks();
    callbacks.onHotkeyChange(ModifierHotkey::rightOption);
    EXPECT_EQ(factory->hotkey->rebinds, std::vector<ModifierHotkey>{ModifierHotkey::rightOption});
    permissions.granted = {true, false, true};
    EXPECT_EQ(callbacks.permissionSnapshot(), (PermissionState{true, false, true}));
    callbacks.onOpenPermissionPane("Privacy_Microphone");
    EXPECT_EQ(panes.anchors, std::vector<std::string>{"Privacy_Microphone"});

    core.reset();
    settle();
    callbacks.onHotkeyChange(ModifierHotkey::leftOption);
    callbacks.onActivationModeChange(HotkeyActivationMode::tapToToggle);
    callbacks.onDictionaryChange();
    callbacks.onIndicatorPrefsChange();
    callbacks.onOpenPermissionPane("Privacy_Accessibility");
    EXPECT_FALSE(callbacks.onClearCapturedData().get());
    EXPECT_EQ(callbacks.permissionSnapshot(), PermissionState{});
    EXPECT_EQ(panes.anchors.size(), 1u);
}

// Records flushes, so a test can tell the log was flushed before the process ended.
class FlushCounter final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    int flushes = 0;

  protected:
    void sink_it_(const spdlog::details::log_msg&) override {}
    void flush_() override { ++flushes; }
};

TEST_F(LaunchMenuTest, QuitFlushesTheLogThenEndsTheProcessWithoutTearingDown) {
    launchSignedIn();
    auto counter = std::make_shared<FlushCounter>();
    auto& sinks = Log::store().sinks();
    sinks.push_back(counter);
    int flushesAtExit = -1;
    struct RecordingExit final : ProcessExit {
        std::function<void()> onExit;
        void exitNow() override { onExit(); }
    } recordingExit;
    recordingExit.onExit = [&] { flushesAtExit = counter->flushes; };
    auto quitting = AppCore::create(AppEnvironment{
        main, background, defaults, [this] { return now; }, [this] { return "ID-" + std::to_string(++ids); },
        permissions, panes, alerts, windows, suggestions, recordingExit});
    quitting->performMenuAction(MenuAction::quit);
    sinks.pop_back();
    EXPECT_EQ(flushesAtExit, 1);
    core->performMenuAction(MenuAction::quit);
    EXPECT_EQ(exit.exits, 1);
}

// Quit ends the process without running the store queue's destructor, which would have run every
// queued write: the queue is given its time first.
TEST_F(LaunchMenuTest, QuitLetsTheStoreFinishTheWritesQueuedBeforeIt) {
    launchSignedIn();
    ASSERT_TRUE(core->store().has_value());
    const auto& dictionary = core->store()->dictionary();
    // An import ahead of it keeps the last write queued when Quit is chosen, a moment later on this
    // thread. The quit's bound runs on a clock this test never moves, so however slow the machine,
    // the writes finish before the end.
    std::vector<DictionaryEntry> many;
    for (int i = 0; i < 200; ++i)
        many.push_back({"E-" + std::to_string(i), "term " + std::to_string(i), "Term"});
    auto bulk = dictionary.saveEach(std::move(many));
    auto last = dictionary.save({"E-last", "last term", "Last Term"});
    bool lastSavedAtExit = false;
    exit.onExit = [&] {
        lastSavedAtExit = last.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    core->performMenuAction(MenuAction::quit);
    EXPECT_EQ(exit.exits, 1);
    EXPECT_TRUE(lastSavedAtExit);
}

// The bound on the store's writes at quit is 2 s of the quit's own clock: a store that is stuck
// holds the quit exactly that long on it, then the quit goes on and says what it left.
TEST_F(LaunchMenuTest, TheQuitsBoundOnTheStoresWritesIsMeasuredOnItsClock) {
    launchSignedIn();
    ASSERT_TRUE(core->store().has_value());
    ASSERT_TRUE(factory->storeQueue);
    // An operation in the store's own line holds its thread, so the save queued behind it cannot
    // run until the test lets it. (A continuation would not do: given to a result already
    // delivered, it runs at once on this thread and holds the test instead.) Let go however the
    // test ends, or the store's close would wait for it.
    struct Hold {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        ~Hold() { release.set_value(); }
    };
    auto hold = std::make_unique<Hold>();
    factory->storeQueue->read([released = hold->released](Database&) { released.wait(); });
    auto save = core->store()->dictionary().save({"E-1", "tell wick", "Tellwick"});
    Log::Capture capture;

    // The clock moves once the quit sleeps on it, and gives up only when the quit has returned
    // without ever sleeping there; no real-time wait decides anything.
    bool quitSlept = false;
    std::size_t waitingAfter1999ms = 0;
    std::size_t waitingAfter2s = 0;
    std::jthread clock([&, time = factory->quitTime](std::stop_token quitReturned) {
        if (!time->waitForSleepers(1, quitReturned)) return;
        quitSlept = true;
        time->advance(1999ms);
        waitingAfter1999ms = time->sleepers();
        time->advance(1ms);
        waitingAfter2s = time->sleepers();
        // A quit that outsleeps its bound is woken, so it fails here rather than hang.
        if (waitingAfter2s != 0) time->advance(24h);
    });
    core->performMenuAction(MenuAction::quit);
    clock.request_stop();
    clock.join();
    EXPECT_TRUE(quitSlept) << "the quit did not wait on its clock";
    EXPECT_EQ(waitingAfter1999ms, 1u) << "the quit gave up before its bound";
    EXPECT_EQ(waitingAfter2s, 0u);
    EXPECT_EQ(exit.exits, 1);
    EXPECT_TRUE(capture.hasLine("store", "the store's queued writes did not finish within 2 s of quitting"));
    EXPECT_NE(save.wait_for(0s), std::future_status::ready);
    hold.reset();
    save.wait();
}

// A quit, or an end the user did not choose, in the middle of a dictionary import says what it
// cut short: nothing kept while the file is still being read; a save already queued finishes
// within the quit's bound and what it kept is counted. Once every line is decided, nothing is cut,
// though the summary may not have reached the main thread yet: the store's answer to the last
// save, or the last round's decision, still on its way.
TEST_F(LaunchMenuTest, AnEndDuringADictionaryImportLogsWhatItCutShort) {
    enum class Moment { readingTheFile, firstSaveQueued, lastRoundDecided, linesDecided };
    struct Case {
        const char* name;
        Moment moment;
        bool quit;  // otherwise a log-out signal's end
        std::optional<std::string> line;
        std::size_t keptTerms;
        // Four term lines: "ALPHA" waits behind "alpha" for a second round, "delta" is in the
        // dictionary.
        std::string file = "alpha\tAlpha\nbeta\tBeta\nALPHA\tAlpha\ndelta\tDelta\n";
    };
    const Case cases[] = {
        {"quit while the file is read", Moment::readingTheFile, true,
         "quitting cut short the dictionary import, while its file was still being read: no terms kept", 0},
        {"signal while the file is read", Moment::readingTheFile, false,
         "quitting cut short the dictionary import, while its file was still being read: no terms kept", 0},
        {"quit with the first save queued", Moment::firstSaveQueued, true,
         "quitting cut short the dictionary import: 2 of its 4 terms kept, 1 not imported, 1 skipped as "
         "duplicates",
         2},
        {"signal with the first save queued", Moment::firstSaveQueued, false,
         "quitting cut short the dictionary import: 2 of its 4 terms kept, 1 not imported, 1 skipped as "
         "duplicates",
         2},
        {"quit with the only save queued", Moment::firstSaveQueued, true, std::nullopt, 2,
         "alpha\tAlpha\nbeta\tBeta\ndelta\tDelta\n"},
        {"signal with the only save queued", Moment::firstSaveQueued, false, std::nullopt, 2,
         "alpha\tAlpha\nbeta\tBeta\n"},
        {"quit with the last round decided", Moment::lastRoundDecided, true, std::nullopt, 2},
        {"quit once every line is decided", Moment::linesDecided, true, std::nullopt, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rebuild();
        launchSignedIn();
        core->store()->dictionary().save({"E-0", "delta", "Delta"}).get();
        auto model = SettingsModel::create(
            repositoryDictionary(*core->dictionaryRepository()), defaults,
            [this] { return "ID-" + std::to_string(++ids); }, [] { return std::int64_t{1'800'000'000}; },
            core->settingsCallbacks(), main, background);
        model->dictionaryEditor().reloadDictionary();
        settle();
        ASSERT_EQ(model->dictionaryEditor().entries().size(), 1u);

        holdBackground = true;
        model->dictionaryEditor().importDictionary(c.file);
        if (c.moment != Moment::readingTheFile) {
            background.runAll();  // read, parsed, the first round decided
            main.runPending();    // its save handed to the store
        }
        if (c.moment == Moment::lastRoundDecided) {
            // The store answers in its line: once a read queued behind the save is done, the
            // answer has been given and passed towards the main thread.
            core->store()->dictionary().all().get();
            main.runPending();    // the answer taken: the next round to decide
            background.runAll();  // decided with no save left; its summary not yet on the main thread
            ASSERT_FALSE(model->dictionaryEditor().statusMessage().has_value());
        }
        if (c.moment == Moment::linesDecided) {
            holdBackground = false;
            settle();
            ASSERT_TRUE(model->dictionaryEditor().statusMessage().has_value());
        }
        Log::Capture capture;
        if (c.quit) {
            core->performMenuAction(MenuAction::quit);
        } else {
            core->finishBeforeEnd();
        }
        const auto lines = capture.lines();
        const auto cutLines = std::count_if(lines.begin(), lines.end(), [](const Log::CapturedLine& line) {
            return line.message.starts_with("quitting cut short");
        });
        if (c.line) {
            EXPECT_TRUE(capture.hasLine("store", *c.line));
            EXPECT_EQ(cutLines, 1);
        } else {
            EXPECT_EQ(cutLines, 0);
        }
        EXPECT_EQ(core->store()->dictionary().all().get().size(), 1 + c.keptTerms);
        holdBackground = false;
        settle();
    }
}

// The process ends without destructors, so the clipboard Tellwick serves (the user's copy, put
// back after a paste) is handed on by the factory before it.
TEST_F(LaunchMenuTest, QuitHandsOnWhatMustOutliveTheProcessBeforeItEnds) {
    launchSignedIn();
    std::vector<std::string> callsAtExit;
    exit.onExit = [&] { callsAtExit = factory->calls; };
    core->performMenuAction(MenuAction::quit);
    EXPECT_EQ(exit.exits, 1);
    EXPECT_EQ(std::count(callsAtExit.begin(), callsAtExit.end(), "finishBeforeEnd"), 1);
}

}  // namespace
}  // namespace tellwick::testing
