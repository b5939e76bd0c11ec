// The dictation core's own cost on the road from key-down to the log row, with components that
// answer at once: what the user waits for beyond the network and the target application.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "app/AppCore.h"
#include "auth/FakeAuthAPI.h"
#include "auth/FakeSessionStorage.h"
#include "foundation/BackgroundRunner.h"
#include "foundation/InMemoryDefaultsStore.h"
#include "foundation/ManualMainExecutor.h"
#include "support/Settle.h"

namespace {

using namespace tellwick;
using Clock = std::chrono::steady_clock;

// Times the fake components record when the core reaches them, letting the loop split each
// dictation into stretches; every round overwrites them.
struct Marks {
    Clock::time_point startQueued, endQueued, requestIssued, injectCalled, injectReturned;
};

class Indicator final : public IndicatorPort {
  public:
    void show(const IndicatorState&) override {}
    void setLevel(float) override {}
    void setTranscript(std::string) override {}
};

class Recognizer final : public SpeechRecognizer {
  public:
    explicit Recognizer(Marks& marks) : marks_(marks) {}
    // Each start returns a new serial, and the loop tags the recognizer events it sends with the
    // latest one so they belong to the session just started.
    std::uint64_t start(std::vector<std::string>, std::vector<std::string>) override {
        marks_.startQueued = Clock::now();
        return ++serial;
    }
    void sendAudio(std::string) override {}
    void sendVoiced() override {}
    // Key-up cost is measured up to this mark, the moment the core ends the audio.
    void finishAudio() override { marks_.endQueued = Clock::now(); }
    void cancel() override {}
    std::function<void(ASREvent)> onEvent;
    std::uint64_t serial = 0;

  private:
    Marks& marks_;
};

// Answers every request with a finished stream of two tokens and the cleaned text.
class Cleanup final : public CleanupClient {
  public:
    explicit Cleanup(Marks& marks) : marks_(marks) {}
    // Delivers the whole stream inside the call, before returning, so no network wait enters the
    // figures; the finished text is the transcript sent in.
    void stream(const CleanupRequestBody& body, CleanupSink sink, std::stop_token) override {
        marks_.requestIssued = Clock::now();
        sink.onEvent({CleanupEvent::Token{"Hello "}});
        sink.onEvent({CleanupEvent::Token{"world."}});
        sink.onEvent({CleanupEvent::Done{body.transcript}});
        sink.onEnd();
    }

  private:
    Marks& marks_;
};

class Inject final : public Injector {
  public:
    explicit Inject(Marks& marks) : marks_(marks) {}
    // The report callback runs between the two marks, so its cost falls inside the injector's own
    // time, which the road figure subtracts.
    InjectionOutcome inject(const std::string&, std::stop_token) override {
        marks_.injectCalled = Clock::now();
        if (report) report({"org.example.Editor", InjectionStrategyKind::keystroke});
        marks_.injectReturned = Clock::now();
        return InjectionOutcome::succeeded();
    }
    std::function<void(const InjectionReport&)> report;

  private:
    Marks& marks_;
};

class Reader final : public AXValueReading {
  public:
    std::optional<std::string> focusedValue() override { return std::nullopt; }
    std::optional<std::string> frontmostBundleID() override { return "org.example.Editor"; }
};

class Audio final : public AudioCapture {
  public:
    void start() override {}
    void stop() override {}
};

class Hotkey final : public HotkeySource {
  public:
    void start() override {}
    void rebind(ModifierHotkey) override {}
    std::function<void(const HotkeyEvent&)> handler;
};

class NoWait final : public Sleeper {
  public:
    // Never waits; answers true unless a stop was already requested.
    bool sleepFor(std::chrono::milliseconds, std::stop_token stop) override { return !stop.stop_requested(); }
};

// Keeps raw pointers to the recognizer and hotkey source it hands out as unique_ptr, so the loop
// can call their handlers; both stay null until launch makes them, and the loop uses them only
// after launch.
class Factory final : public ComponentFactory {
  public:
    explicit Factory(Marks& marks) : marks(marks) {}
    std::unique_ptr<StatusMenu> makeStatusMenu() override { return nullptr; }
    std::unique_ptr<IndicatorPort> makeIndicator() override { return std::make_unique<Indicator>(); }
    std::unique_ptr<UpdateCommand> makeUpdater() override { return nullptr; }
    std::shared_ptr<SupabaseAuthAPI> makeAuthAPI() override { return api; }
    std::shared_ptr<SessionStorage> makeSessionStorage() override { return storage; }
    std::unique_ptr<SpeechRecognizer> makeRecognizer(AccessTokenProvider&,
                                                     std::function<void(ASREvent)> onEvent) override {
        auto made = std::make_unique<Recognizer>(marks);
        made->onEvent = std::move(onEvent);
        asr = made.get();
        return made;
    }
    std::shared_ptr<CleanupClient> makeCleanupClient(AccessTokenProvider&) override {
        return std::make_shared<Cleanup>(marks);
    }
    std::shared_ptr<AXValueReading> valueReader() override { return std::make_shared<Reader>(); }
    std::shared_ptr<Injector> makeInjector(std::function<void(const InjectionReport&)> report) override {
        auto made = std::make_shared<Inject>(marks);
        made->report = std::move(report);
        return made;
    }
    std::unique_ptr<AudioCapture> makeAudio(AudioCaptureEngine::Callbacks) override {
        return std::make_unique<Audio>();
    }
    std::unique_ptr<HotkeySource> makeHotkey(ModifierHotkey,
                                             std::function<void(const HotkeyEvent&)> h) override {
        auto made = std::make_unique<Hotkey>();
        made->handler = std::move(h);
        hotkey = made.get();
        return made;
    }
    std::shared_ptr<Sleeper> sleeper() override { return std::make_shared<NoWait>(); }
    // An in-memory store keeps the row writes off the disk.
    LocalStore openStore() override { return LocalStore::inMemory(); }
    void finishBeforeEnd() override {}

    Marks& marks;
    std::shared_ptr<testing::FakeAuthAPI> api = std::make_shared<testing::FakeAuthAPI>();
    std::shared_ptr<testing::FakeSessionStorage> storage = std::make_shared<testing::FakeSessionStorage>();
    Recognizer* asr = nullptr;
    Hotkey* hotkey = nullptr;
};

class Probe final : public PermissionProbe {
  public:
    bool microphone() override { return true; }
    bool inputMonitoring() override { return true; }
    bool accessibility() override { return true; }
};
class Panes final : public PrivacyPaneOpener {
  public:
    void open(std::string_view) override {}
};
class Alerts final : public AlertPresenter {
  public:
    void present(const Alert&, Choice) override {}
};
class Windows final : public WindowPresenter {
  public:
    void showSignInWindow() override {}
    void closeSignInWindow() override {}
    void showSettingsWindow() override {}
    void presentOnboarding() override {}
};
class Suggestions final : public SuggestionPresenter {
  public:
    void show(const std::string&, const std::string&, std::function<void()>) override {}
    void dismiss() override {}
};
class Exit final : public ProcessExit {
  public:
    void exitNow() override {}
};

// Converts any clock duration to fractional microseconds, e.g. 1500 ns gives 1.5.
double microseconds(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// Drives one whole dictation per iteration by hand: key down, key up, a final transcript, the end
// of recognition, cleanup and insertion, each followed by running the main-thread tasks it queued.
void BM_AppCoreDictationRoad(benchmark::State& state) {
    Marks marks;
    ManualMainExecutor main;
    ManualBackgroundRunner background;
    InMemoryDefaultsStore defaults;
    Probe probe;
    Panes panes;
    Alerts alerts;
    Windows windows;
    Suggestions suggestions;
    Exit exit;
    auto factory = std::make_shared<Factory>(marks);
    // A stored session lets launch restore sign-in; the check after settling skips the run if it
    // did not.
    factory->storage->stored = encodeSession(AuthSession{"at", "rt", 4e9, "bench@example.com"});
    auto core = AppCore::create(AppEnvironment{main, background, defaults, [] { return 1.8e9; },
                                               [] { return makeUuidString(); }, probe, panes, alerts, windows,
                                               suggestions, exit});
    core->launch(factory);
    auto settle = [&] { tellwick::testing::settle(background, main); };
    settle();
    if (!core->authCoordinator()->isSignedIn()) {
        state.SkipWithError("not signed in");
        return;
    }

    // Sums in microseconds over all iterations, divided into means once the loop ends.
    double keyDown = 0, keyUp = 0, done = 0, lastToken = 0, rowQueued = 0, road = 0;
    // Hotkey timestamps: each round uses at and at+1, and at moves on by 10, so times only grow
    // from round to round.
    double at = 1;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        factory->hotkey->handler(HotkeyEvent::hotkeyDown(at));
        main.runPending();
        const auto t1 = Clock::now();
        // The background read is outside the timing, so t1b restarts the clock for the key-up
        // stretch after it.
        state.PauseTiming();
        background.runAll();  // the frontmost application's name, read off the main thread
        main.runPending();
        state.ResumeTiming();
        const auto t1b = Clock::now();
        factory->hotkey->handler(HotkeyEvent::hotkeyUp(at + 1));
        main.runPending();
        const auto t2 = Clock::now();
        // The serial from the last start ties this event to the current session.
        factory->asr->onEvent(ASREvent{factory->asr->serial, ASREvent::Final{"hello world", "en"}});
        main.runPending();
        const auto t3 = Clock::now();
        factory->asr->onEvent(ASREvent{factory->asr->serial, ASREvent::Done{}});
        // The cleanup answers synchronously, so one pass runs the request and its stream up to
        // handing the text to the background runner.
        main.runPending();     // the cleanup request, then its stream up to the insertion's dispatch
        background.runNext();  // the insertion
        main.runPending();     // its result: the row is queued, the observation dispatched
        const auto t4 = Clock::now();
        keyDown += microseconds(t1 - t0);
        // Measured from t1b to the finishAudio mark, not to t2, so it covers only the core's work
        // until the audio is ended.
        keyUp += microseconds(marks.endQueued - t1b);
        done += microseconds(marks.requestIssued - t3);
        lastToken += microseconds(marks.injectCalled - marks.requestIssued);
        rowQueued += microseconds(t4 - marks.injectReturned);
        // The three timed stretches added, minus the injector's own time; e.g. 20 + 30 + 100 µs
        // with 10 µs in the injector gives 140 µs.
        road +=
            microseconds((t4 - t3) + (t2 - t1b) + (t1 - t0) - (marks.injectReturned - marks.injectCalled));

        state.PauseTiming();
        settle();  // the row write and the observation
        // Moves the manual main executor's time on by 30 seconds so anything it has scheduled
        // within that span is not left for the next round.
        main.advance(std::chrono::seconds(30));
        at += 10;
        state.ResumeTiming();
    }
    // The counters are per-iteration means.
    const double n = static_cast<double>(state.iterations());
    state.counters["keyDown_us"] = keyDown / n;
    state.counters["keyUp_us"] = keyUp / n;
    state.counters["doneToRequest_us"] = done / n;
    state.counters["requestToInject_us"] = lastToken / n;
    state.counters["returnToRow_us"] = rowQueued / n;
    state.counters["road_us"] = road / n;
}
BENCHMARK(BM_AppCoreDictationRoad)->Unit(benchmark::kMicrosecond);

}  // namespace
