#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/AppCore.h"
#include "auth/FakeAuthAPI.h"
#include "auth/FakeSessionStorage.h"
#include "foundation/BackgroundRunner.h"
#include "foundation/InMemoryDefaultsStore.h"
#include "foundation/ManualMainExecutor.h"
#include "store/Database.h"
#include "store/DatabaseQueue.h"
#include "store/LocalStore.h"
#include "support/TempFolder.h"

namespace tellwick {
inline void PrintTo(const DictationLogEntry& row, std::ostream* out) {
    auto text = [](const std::optional<std::string>& value) { return value ? "\"" + *value + "\"" : "null"; };
    *out << "{" << row.id << ", " << row.createdAt << ", " << text(row.appBundleID) << ", "
         << text(row.language) << ", " << text(row.rawAsr) << ", " << text(row.cleanedText) << ", "
         << (row.latencyMs ? std::to_string(*row.latencyMs) : "null") << ", " << text(row.injectionStrategy)
         << ", " << row.success << "}";
}
}  // namespace tellwick

// Fakes of every port and component the core talks to, and a harness that launches a core over
// them: the main thread and the background work run by hand on virtual time, cleanup events are
// sent by the test as the client's thread would, the store is a real SQLite file.
namespace tellwick::testing {

// What the fakes did, in order, as one list: "audio.stop", "indicator processing", ...
using Journal = std::vector<std::string>;

class FakeIndicator final : public IndicatorPort {
  public:
    explicit FakeIndicator(Journal& journal) : journal_(journal) {}
    void show(const IndicatorState& state) override {
        states.push_back(state);
        journal_.push_back("indicator " + state.description());
    }
    void setLevel(float level) override { levels.push_back(level); }
    void setTranscript(std::string transcript) override { transcripts.push_back(std::move(transcript)); }

    std::vector<IndicatorState> states;
    std::vector<float> levels;
    std::vector<std::string> transcripts;

  private:
    Journal& journal_;
};

class FakeRecognizer final : public SpeechRecognizer {
  public:
    explicit FakeRecognizer(Journal& journal) : journal_(journal) {}
    std::uint64_t start(std::vector<std::string> languageHints,
                        std::vector<std::string> dictionary) override {
        hints = std::move(languageHints);
        lastDictionary = std::move(dictionary);
        journal_.push_back("asr.start");
        open = true;
        sent.clear();
        return ++serial;
    }
    // As the real client: dropped when no session is open or its audio is finished.
    void sendAudio(std::string chunk) override {
        if (open) sent.push_back(std::move(chunk));
    }
    void sendVoiced() override {
        if (open) sent.emplace_back("<voiced>");
    }
    void finishAudio() override {
        journal_.push_back("asr.finish");
        open = false;
    }
    void cancel() override {
        journal_.push_back("asr.cancel");
        open = false;
    }

    std::function<void(ASREvent)> onEvent;
    std::uint64_t serial = 0;
    std::vector<std::string> hints;
    std::vector<std::string> lastDictionary;
    bool open = false;
    // What the current session was sent, in order: audio chunks and "<voiced>" marks.
    std::vector<std::string> sent;

  private:
    Journal& journal_;
};

class FakeAudio final : public AudioCapture {
  public:
    explicit FakeAudio(Journal& journal) : journal_(journal) {}
    void start() override { journal_.push_back("audio.start"); }
    void stop() override { journal_.push_back("audio.stop"); }
    AudioCaptureEngine::Callbacks callbacks;

  private:
    Journal& journal_;
};

class FakeHotkey final : public HotkeySource {
  public:
    explicit FakeHotkey(Journal& journal) : journal_(journal) {}
    void start() override { journal_.push_back("hotkey.start"); }
    void rebind(ModifierHotkey key) override { rebinds.push_back(key); }
    std::function<void(const HotkeyEvent&)> handler;
    std::vector<ModifierHotkey> rebinds;

  private:
    Journal& journal_;
};

// Each stream's sink, for the test to play the client's thread with.
class FakeCleanupClient final : public CleanupClient {
  public:
    struct Stream {
        CleanupSink sink;
        std::stop_token stop;
        void send(CleanupEvent event) const { sink.onEvent(std::move(event)); }
        void finish() const { sink.onEnd(); }
    };
    void stream(const CleanupRequestBody& body, CleanupSink sink, std::stop_token stop) override {
        bodies.push_back(body);
        streams.push_back(Stream{std::move(sink), std::move(stop)});
    }
    const Stream& last() const { return streams.back(); }

    std::vector<CleanupRequestBody> bodies;
    std::vector<Stream> streams;
};

// The focused field: it holds `before` from each insertion until the user edits it during the
// observer's first wait, then `after`.
class FakeReader final : public AXValueReading {
  public:
    std::optional<std::string> focusedValue() override {
        ++valueReads;
        return edited ? after : before;
    }
    std::optional<std::string> frontmostBundleID() override {
        ++frontmostReads;
        if (frontmostAnswers.empty()) return frontmost;
        auto answer = frontmostAnswers.front();
        frontmostAnswers.pop_front();
        return answer;
    }

    std::deque<std::optional<std::string>> frontmostAnswers;  // answered first, in turn
    std::atomic<int> frontmostReads = 0;
    std::optional<std::string> before = "Hello wrold";
    std::optional<std::string> after = "Hello world";
    std::atomic<bool> edited = false;
    std::optional<std::string> frontmost = "org.example.Editor";
    std::atomic<int> valueReads = 0;
};

// Waits take no time; the user edits the field during the first one.
class EditingSleeper final : public Sleeper {
  public:
    explicit EditingSleeper(std::shared_ptr<FakeReader> reader) : reader_(std::move(reader)) {}
    bool sleepFor(std::chrono::milliseconds, std::stop_token stop) override {
        ++waits;
        reader_->edited = true;
        return !stop.stop_requested();
    }
    std::atomic<int> waits = 0;

  private:
    std::shared_ptr<FakeReader> reader_;
};

// Answers each insertion through `respond`; by default it reports the keystroke strategy and
// succeeds, as the chain does.
class FakeInjector final : public Injector {
  public:
    InjectionOutcome inject(const std::string& text, std::stop_token stop) override {
        texts.push_back(text);
        if (field) field->edited = false;
        if (respond) return respond(text, stop);
        if (report) report(InjectionReport{"org.example.Editor", InjectionStrategyKind::keystroke});
        return InjectionOutcome::succeeded();
    }
    std::function<void(const InjectionReport&)> report;
    std::function<InjectionOutcome(const std::string&, std::stop_token)> respond;
    std::vector<std::string> texts;
    std::shared_ptr<FakeReader> field;  // holds the fresh text after each insertion
};

class FakeStatusMenu final : public StatusMenu {
  public:
    void setItems(const std::vector<MenuItem>& menu) override { items = menu; }
    std::vector<MenuItem> items;
};

class FakeUpdater final : public UpdateCommand {
  public:
    explicit FakeUpdater(Journal& journal) : journal_(journal) {}
    void checkForUpdates() override { journal_.push_back("updater.check"); }

  private:
    Journal& journal_;
};

class FakeFactory final : public ComponentFactory {
  public:
    explicit FakeFactory(Journal& journal) : journal(journal) {}

    std::unique_ptr<StatusMenu> makeStatusMenu() override {
        calls.push_back("statusMenu");
        auto made = std::make_unique<FakeStatusMenu>();
        menu = made.get();
        return made;
    }
    std::unique_ptr<IndicatorPort> makeIndicator() override {
        calls.push_back("indicator");
        if (indicatorMaker) return indicatorMaker();
        auto made = std::make_unique<FakeIndicator>(journal);
        indicator = made.get();
        return made;
    }
    std::unique_ptr<UpdateCommand> makeUpdater() override {
        calls.push_back("updater");
        return std::make_unique<FakeUpdater>(journal);
    }
    std::shared_ptr<SupabaseAuthAPI> makeAuthAPI() override {
        calls.push_back("authAPI");
        return authAPI;
    }
    std::shared_ptr<SessionStorage> makeSessionStorage() override {
        calls.push_back("sessionStorage");
        return sessionStorage;
    }
    std::unique_ptr<SpeechRecognizer> makeRecognizer(AccessTokenProvider&,
                                                     std::function<void(ASREvent)> onEvent) override {
        calls.push_back("recognizer");
        auto made = std::make_unique<FakeRecognizer>(journal);
        made->onEvent = std::move(onEvent);
        asr = made.get();
        return made;
    }
    std::shared_ptr<CleanupClient> makeCleanupClient(AccessTokenProvider&) override {
        calls.push_back("cleanup");
        return withoutCleanup ? nullptr : cleanup;
    }
    std::shared_ptr<AXValueReading> valueReader() override {
        calls.push_back("valueReader");
        return reader;
    }
    std::shared_ptr<Injector> makeInjector(std::function<void(const InjectionReport&)> report) override {
        calls.push_back("injector");
        injector->report = std::move(report);
        injector->field = reader;
        return injector;
    }
    std::unique_ptr<AudioCapture> makeAudio(AudioCaptureEngine::Callbacks callbacks) override {
        calls.push_back("audio");
        auto made = std::make_unique<FakeAudio>(journal);
        made->callbacks = std::move(callbacks);
        audio = made.get();
        return made;
    }
    std::unique_ptr<HotkeySource> makeHotkey(ModifierHotkey key,
                                             std::function<void(const HotkeyEvent&)> handler) override {
        calls.push_back(std::string("hotkey ") + std::string(rawValue(key)));
        auto made = std::make_unique<FakeHotkey>(journal);
        made->handler = std::move(handler);
        hotkey = made.get();
        return made;
    }
    std::shared_ptr<Sleeper> sleeper() override {
        calls.push_back("sleeper");
        return waits;
    }
    LocalStore openStore() override {
        calls.push_back("openStore");
        if (storeFails) throw TWXError(TWXError::Code::storeUnavailable, "", "cannot open store.db");
        // Created and migrated as the app's own factory does, then reopened over a queue this
        // factory keeps, so a test can put its own operations in line with the store's.
        const auto path = folder / "store.db";
        LocalStore::open(path);
        storeQueue = std::make_shared<DatabaseQueue>(Database::open(path.string()));
        return LocalStore(storeQueue);
    }
    void finishBeforeEnd() override { calls.push_back("finishBeforeEnd"); }
    std::shared_ptr<Sleeper> quitClock() override { return quitTime; }

    Journal& journal;
    std::vector<std::string> calls;
    TempFolder folder;
    bool storeFails = false;
    bool withoutCleanup = false;
    // Makes the indicator instead of the fake (which `indicator` then stays without).
    std::function<std::unique_ptr<IndicatorPort>()> indicatorMaker;
    std::shared_ptr<FakeAuthAPI> authAPI = std::make_shared<FakeAuthAPI>();
    std::shared_ptr<FakeSessionStorage> sessionStorage = std::make_shared<FakeSessionStorage>();
    std::shared_ptr<FakeCleanupClient> cleanup = std::make_shared<FakeCleanupClient>();
    std::shared_ptr<FakeInjector> injector = std::make_shared<FakeInjector>();
    std::shared_ptr<FakeReader> reader = std::make_shared<FakeReader>();
    std::shared_ptr<EditingSleeper> waits = std::make_shared<EditingSleeper>(reader);
    // The quit's bound runs on it; a test that never moves it lets the store take all it needs.
    std::shared_ptr<VirtualTime> quitTime = std::make_shared<VirtualTime>();
    // The queue of the store last opened.
    std::shared_ptr<DatabaseQueue> storeQueue;
    FakeStatusMenu* menu = nullptr;
    FakeIndicator* indicator = nullptr;
    FakeRecognizer* asr = nullptr;
    FakeAudio* audio = nullptr;
    FakeHotkey* hotkey = nullptr;
};

class FakePermissions final : public PermissionProbe {
  public:
    explicit FakePermissions(Journal& journal) : journal_(journal) {}
    bool microphone() override { return read("microphone", granted.microphone); }
    bool inputMonitoring() override { return read("inputMonitoring", granted.inputMonitoring); }
    bool accessibility() override { return read("accessibility", granted.accessibility); }
    PermissionState granted{true, true, true};

  private:
    bool read(const char* name, bool value) {
        journal_.push_back(std::string("probe ") + name);
        return value;
    }
    Journal& journal_;
};

class FakePaneOpener final : public PrivacyPaneOpener {
  public:
    void open(std::string_view anchor) override { anchors.emplace_back(anchor); }
    std::vector<std::string> anchors;
};

class FakeAlerts final : public AlertPresenter {
  public:
    explicit FakeAlerts(Journal& journal) : journal_(journal) {}
    void present(const Alert& alert, Choice onChoice) override {
        shown.push_back(alert);
        choices.push_back(std::move(onChoice));
        journal_.push_back("alert " + alert.title);
    }
    std::vector<Alert> shown;
    std::vector<Choice> choices;

  private:
    Journal& journal_;
};

class FakeWindows final : public WindowPresenter {
  public:
    explicit FakeWindows(Journal& journal) : journal_(journal) {}
    void showSignInWindow() override { journal_.push_back("window signIn"); }
    void closeSignInWindow() override { journal_.push_back("window closeSignIn"); }
    void showSettingsWindow() override { journal_.push_back("window settings"); }
    void presentOnboarding() override { journal_.push_back("window onboarding"); }

  private:
    Journal& journal_;
};

class FakeSuggestions final : public SuggestionPresenter {
  public:
    void show(const std::string& phrase, const std::string& canonical, std::function<void()> add) override {
        shown.emplace_back(phrase, canonical);
        onAdd = std::move(add);
    }
    void dismiss() override { ++dismissals; }
    std::vector<std::pair<std::string, std::string>> shown;
    std::function<void()> onAdd;
    int dismissals = 0;
};

class FakeExit final : public ProcessExit {
  public:
    void exitNow() override {
        ++exits;
        if (onExit) onExit();
    }
    int exits = 0;
    std::function<void()> onExit;  // what the process would still see as it ends
};

constexpr double kLaunchTime = 1'800'000'000.25;

class AppHarness : public ::testing::Test {
  protected:
    AppHarness() { core = makeCore(); }

    std::shared_ptr<AppCore> makeCore() {
        return AppCore::create(AppEnvironment{main, background, defaults, [this] { return now; },
                                              [this] { return "ID-" + std::to_string(++ids); }, permissions,
                                              panes, alerts, windows, suggestions, exit});
    }
    // A new core over new fakes, for a case that needs other preferences at construction.
    void rebuild() {
        journal.clear();
        factory = std::make_shared<FakeFactory>(journal);
        core = makeCore();
    }

    // A stored session makes the launch's restore sign the user in.
    void storeSession(const std::string& email) {
        factory->sessionStorage->stored =
            encodeSession(AuthSession{"at-1", "rt-1", secondsSinceReferenceDate(now) + 3600, email});
    }
    void launch() {
        core->launch(factory);
        settle();
    }
    void launchSignedIn() {
        storeSession("ada@example.com");
        launch();
        ASSERT_TRUE(core->authCoordinator()->isSignedIn());
        journal.clear();
    }

    // Runs the main thread's due tasks and the background work until neither has any left. The
    // store answers from its own thread as each operation ends, so the operations already queued
    // are let finish first: their answers are then on the main thread's queue.
    void settle() {
        for (;;) {
            std::size_t ran = holdBackground ? 0 : background.runAll();
            if (core && core->store()) {
                EXPECT_TRUE(core->store()->waitForQueued(std::chrono::seconds(10)));
            }
            ran += main.runPending();
            if (ran == 0) return;
        }
    }
    // Settles, then tells whether `done` holds: no part of the core is waited for in real time.
    bool settleUntil(const std::function<bool()>& done) {
        settle();
        return done();
    }
    void advance(std::chrono::milliseconds by) {
        main.advance(by);
        settle();
    }

    void hotkey(const HotkeyEvent& event) {
        factory->hotkey->handler(event);
        settle();
    }
    void press(double at = 1.0) { hotkey(HotkeyEvent::hotkeyDown(at)); }
    void release(double at = 2.0) { hotkey(HotkeyEvent::hotkeyUp(at)); }
    // An event of the recognition session `session` (the current one when 0).
    void recognition(decltype(ASREvent::value) value, std::uint64_t session = 0) {
        factory->asr->onEvent(ASREvent{session ? session : factory->asr->serial, std::move(value)});
        settle();
    }
    void finalSegment(const std::string& text, std::optional<std::string> language = std::nullopt) {
        recognition(ASREvent::Final{text, std::move(language)});
    }
    void done() { recognition(ASREvent::Done{}); }

    // Sends cleanup events on the latest stream, and its end when `end` is set, then settles.
    void cleanupSends(std::vector<CleanupEvent> events, bool end = true) {
        const auto& stream = factory->cleanup->last();
        for (auto& event : events) stream.send(std::move(event));
        if (end) stream.finish();
        settle();
    }
    static CleanupEvent token(std::string text) { return {CleanupEvent::Token{std::move(text)}}; }
    static CleanupEvent cleaned(std::string text) { return {CleanupEvent::Done{std::move(text)}}; }
    static CleanupEvent failed(TWXError error) { return {CleanupEvent::Error{std::move(error)}}; }

    // One dictation in hold-to-talk up to the cleanup request: press, final segments, release, done.
    void dictate(const std::vector<std::string>& segments) {
        press();
        for (const auto& segment : segments) finalSegment(segment, "en");
        release();
        done();
    }

    std::vector<DictationLogEntry> rows() { return core->store()->dictationLog().recent(100).get(); }

    Journal journal;
    ManualMainExecutor main;
    ManualBackgroundRunner background;
    InMemoryDefaultsStore defaults;
    double now = kLaunchTime;
    // While set, background work (insertions, dictionary loads, observations) waits in its queue.
    bool holdBackground = false;
    int ids = 0;
    FakePermissions permissions{journal};
    FakePaneOpener panes;
    FakeAlerts alerts{journal};
    FakeWindows windows{journal};
    FakeSuggestions suggestions;
    FakeExit exit;
    std::shared_ptr<FakeFactory> factory = std::make_shared<FakeFactory>(journal);
    std::shared_ptr<AppCore> core;
};

}  // namespace tellwick::testing
