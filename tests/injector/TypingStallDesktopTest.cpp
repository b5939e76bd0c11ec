// Runs inside tests/desktop/run-in-session. Text typed into a target that stops taking keys for a
// while, under a busy desktop: a program paused with SIGSTOP at a chosen key press, or a Qt window
// whose loop blocks. Whatever the verdict, the target never holds wrong characters; with the stall
// over, it holds the text exactly.
// gtest first: Xlib's macros (None, Bool) would break its declarations.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
// clang-format on
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "../support/ChildProcess.h"
#include "../support/Polling.h"
#include "MixedScriptText.h"
#include "WindowActivation.h"
#include "ZenityEntry.h"
#include "foundation/Sleeper.h"
#include "injector/ChainOrchestrator.h"
#include "injector/linux/SystemAXValueReader.h"
#include "injector/linux/SystemAccessibilityAuthorizer.h"
#include "injector/linux/SystemStrategies.h"
#include "injector/linux/X11ActiveWindow.h"
#include "injector/linux/XTestKeyboard.h"
#include "injector/linux/XTestTextTyper.h"
#include "x11/X11Display.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;
using testing::shellOutput;
using K = InjectionStrategyKind;

// Pauses process `pid` (SIGSTOP) at the `at`-th key press anyone makes on the display from now on,
// and lets it go on (SIGCONT) `duration` later. Presses are counted from XInput 2's raw events.
class StopAtKeyPress {
  public:
    StopAtKeyPress(pid_t pid, int at, std::chrono::milliseconds duration) : display_(X11Display::open()) {
        if (!display_) return;
        Display* d = display_->get();
        int event = 0, error = 0, major = 2, minor = 2;
        if (!XQueryExtension(d, "XInputExtension", &opcode_, &event, &error) ||
            XIQueryVersion(d, &major, &minor) != Success)
            return;
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
        XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
        if (!display_->syncSucceeded()) return;
        ready_ = true;
        thread_ = std::jthread([this, pid, at, duration](std::stop_token stop) {
            Display* d = display_->get();
            int presses = 0;
            while (!stop.stop_requested()) {
                pollfd fd{ConnectionNumber(d), POLLIN, 0};
                poll(&fd, 1, 50);
                while (XPending(d) > 0) {
                    XEvent e;
                    XNextEvent(d, &e);
                    if (e.xcookie.type != GenericEvent || e.xcookie.extension != opcode_ ||
                        e.xcookie.evtype != XI_RawKeyPress || ++presses != at)
                        continue;
                    kill(pid, SIGSTOP);
                    stopped_ = true;
                    std::this_thread::sleep_for(duration);
                    kill(pid, SIGCONT);
                    resumed_ = true;
                }
            }
        });
        pid_ = pid;
    }
    ~StopAtKeyPress() {
        thread_ = {};
        if (stopped_ && !resumed_) kill(pid_, SIGCONT);
    }

    bool ready() const { return ready_; }
    bool stopped() const { return stopped_; }

  private:
    std::unique_ptr<X11Display> display_;
    int opcode_ = 0;
    bool ready_ = false;
    pid_t pid_ = 0;
    std::atomic<bool> stopped_{false};
    std::atomic<bool> resumed_{false};
    std::jthread thread_;
};

// A text field to type into: which program, and how its text is read once the typing is over.
class Target {
  public:
    virtual ~Target() = default;
    virtual bool ready() const = 0;
    virtual std::optional<std::string> submit() = 0;
};

class QtTarget final : public Target {
  public:
    // `readable`: started with the desktop's accessibility switch on, else before it was.
    QtTarget(AXFieldReading& reader, const std::string& widget, bool readable, int blockAt,
             std::chrono::milliseconds block)
        : process_({TELLWICK_QT_STALL_TARGET, widget, std::to_string(blockAt), std::to_string(block.count())},
                   {readable ? "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1" : "QT_LINUX_ACCESSIBILITY_ALWAYS_ON",
                    "QT_QPA_PLATFORM=xcb", readable ? "QT_ACCESSIBILITY=1" : "QT_ACCESSIBILITY"}) {
        const auto deadline = std::chrono::steady_clock::now() + testing::readinessTimeout;
        if (!testing::activateWindow(process_.pid(), "--name Probe", deadline)) return;
        if (!readable) {
            std::this_thread::sleep_for(500ms);  // nothing to poll: give Qt time to take the focus
            ready_ = true;
            return;
        }
        while (!ready_ && std::chrono::steady_clock::now() < deadline) {
            ready_ = reader.focusedValue() == std::optional<std::string>("");
            std::this_thread::sleep_for(50ms);
        }
    }
    bool ready() const override { return ready_; }
    std::optional<std::string> submit() override {
        shellOutput("xdotool key Escape");
        return process_.answerAtExit();
    }

  private:
    testing::ChildProcess process_;
    bool ready_ = false;
};

class ZenityTarget final : public Target {
  public:
    explicit ZenityTarget(AXFieldReading& reader) : entry_(reader, "") {}
    bool ready() const override { return entry_.ready(); }
    std::optional<std::string> submit() override { return entry_.submit(); }

  private:
    testing::ZenityEntry entry_;
};

class OnlyKeystrokes final : public StrategyOverrides {
  public:
    std::optional<std::vector<K>> order(const std::optional<std::string>&) override {
        return std::vector<K>{K::keystroke, K::fail};
    }
};

enum class Program { unreadableLineEdit, textEdit, zenity };

class TypingStallDesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            GTEST_SKIP() << "needs the desktop session of tests/desktop/run-in-session";
        }
    }
};

TEST_F(TypingStallDesktopTest, TextTypedIntoAStalledTargetLandsExactlyOnceItResumes) {
    struct Case {
        const char* name;
        Program program;
        const char* layout;
        int stopAtPress;  // 0: not stopped
        std::chrono::milliseconds stopFor;
        int blockAtChars;  // 0: the loop never blocks
        std::chrono::milliseconds blockFor;
    };
    const Case cases[] = {
        {"QLineEdit started before accessibility, de, stopped 4 s", Program::unreadableLineEdit, "de", 167,
         4s, 0, 0ms},
        {"QLineEdit started before accessibility, us, stopped 6 s", Program::unreadableLineEdit, "us", 167,
         6s, 0, 0ms},
        {"QTextEdit, de, stopped 4 s", Program::textEdit, "de", 167, 4s, 0, 0ms},
        {"QTextEdit, us, its loop blocked 2 s", Program::textEdit, "us", 0, 0ms, 167, 2s},
        {"zenity entry, de, stopped 6 s", Program::zenity, "de", 167, 6s, 0, 0ms},
    };
    const auto text = testing::mixedScriptText(500);
    const auto busctl = "busctl --user set-property org.a11y.Bus /org/a11y/bus org.a11y.Status IsEnabled b ";
    auto reader = std::make_shared<SystemAXValueReader>();
    auto sleeper = std::make_shared<SystemSleeper>();
    for (const auto& c : cases) {
        shellOutput(std::string("setxkbmap ") + c.layout);
        const bool readable = c.program != Program::unreadableLineEdit;
        shellOutput(busctl + std::string(readable ? "true" : "false"));
        std::unique_ptr<Target> target;
        if (c.program == Program::zenity) {
            target = std::make_unique<ZenityTarget>(*reader);
        } else {
            target = std::make_unique<QtTarget>(*reader, c.program == Program::textEdit ? "text" : "line",
                                                readable, c.blockAtChars, c.blockFor);
        }
        shellOutput(std::string(busctl) + "true");  // as the user's grant does
        ASSERT_TRUE(target->ready()) << c.name;
        ASSERT_EQ(reader->focusedField().has_value(), readable) << c.name;
        auto display = X11Display::open();
        ASSERT_TRUE(display);
        const auto active = X11ActiveWindow::query(*display);
        ASSERT_TRUE(active && active->pid) << c.name;
        std::optional<StopAtKeyPress> stopper;
        if (c.stopAtPress > 0) {
            stopper.emplace(*active->pid, c.stopAtPress, c.stopFor);
            ASSERT_TRUE(stopper->ready()) << c.name;
        }

        ChainOrchestrator chain({.strategies = defaultStrategies(reader, sleeper),
                                 .overrides = std::make_shared<OnlyKeystrokes>(),
                                 .reader = reader,
                                 .authorizer = std::make_shared<SystemAccessibilityAuthorizer>(),
                                 .sleeper = sleeper});
        const auto outcome = chain.inject(text, {});
        if (stopper) {
            // The stopper reads the presses as the server reports them, which a busy machine may
            // let it do only after the typing is over.
            EXPECT_TRUE(testing::waitUntil([&] { return stopper->stopped(); }, testing::readinessTimeout))
                << c.name;
            stopper.reset();
        }
        EXPECT_TRUE(readable ? outcome.isSucceeded() : outcome.isUndetectable()) << c.name;
        EXPECT_EQ(target->submit(), text) << c.name;
    }
    shellOutput("setxkbmap us");
}

// The typer itself held up between a key's press and its release for longer than the server waits
// before it repeats a held key, as a typer the system does not run for a while is: a key of the
// layout, one on a spare keycode and one far into the text are each typed once all the same.
TEST_F(TypingStallDesktopTest, KeysHeldDownWhileTheTyperStallsAreTypedOnce) {
    struct Case {
        const char* name;
        Program program;
        const char* layout;
    };
    const Case cases[] = {
        {"zenity entry, us", Program::zenity, "us"},
        {"QTextEdit, de", Program::textEdit, "de"},
    };
    // "Grüße…": the second key is a letter of both layouts; the third is ü, on a spare keycode in us.
    const std::set<int> heldPresses{2, 3, 120};
    const auto text = testing::mixedScriptText(200);
    shellOutput("busctl --user set-property org.a11y.Bus /org/a11y/bus org.a11y.Status IsEnabled b true");
    auto reader = std::make_shared<SystemAXValueReader>();
    for (const auto& c : cases) {
        shellOutput(std::string("setxkbmap ") + c.layout);
        ASSERT_NE(shellOutput("xset q").find("auto repeat:  on"), std::string::npos)
            << "the server repeats held keys";
        std::unique_ptr<Target> target;
        if (c.program == Program::zenity) {
            target = std::make_unique<ZenityTarget>(*reader);
        } else {
            target = std::make_unique<QtTarget>(*reader, "text", /*readable=*/true, 0, 0ms);
        }
        ASSERT_TRUE(target->ready()) << c.name;
        int presses = 0;
        int held = 0;
        XTestTextTyper::Options options;
        options.betweenPressAndRelease = [&] {
            if (!heldPresses.contains(++presses)) return;
            std::this_thread::sleep_for(1500ms);  // the default delay before a repeat is 660 ms
            ++held;
        };
        XTestTextTyper typer(reader, std::make_shared<SystemSleeper>(), systemUptimeClock(), options);
        EXPECT_EQ(typer.type(text, {}), TypingOutcome{}) << c.name;
        EXPECT_EQ(held, static_cast<int>(heldPresses.size())) << c.name;
        EXPECT_EQ(target->submit(), text) << c.name;
    }
    shellOutput("setxkbmap us");
}

std::size_t spareKeycodes() {
    auto display = X11Display::open();
    return display ? XTestKeyboard(*display, nullptr).spareCount() : 0;
}

// The typer's clock for a test that pauses its target: it stands still until the pause, so that a
// target merely slowed by a busy machine is never taken for a paused one, and runs from the pause
// on. A target that hangs before the pause is still given up on, once `testing::readinessTimeout`
// has passed since the typer first read the clock.
class ClockFromThePause {
  public:
    void paused() { pausedAt_ = now(); }
    UptimeClock clock() {
        return [this] {
            const double t = now();
            double start = -1;
            firstRead_.compare_exchange_strong(start, t);
            const double pausedAt = pausedAt_.load();
            const double hang = std::chrono::duration<double>(testing::readinessTimeout).count();
            return std::max(pausedAt < 0 ? 0.0 : t - pausedAt, t - firstRead_.load() - hang);
        };
    }

  private:
    static double now() { return systemUptimeClock()(); }
    std::atomic<double> firstRead_{-1};
    std::atomic<double> pausedAt_{-1};
};

// A target paused for longer than the typer waits: the typing stops and says so, the target holds a
// beginning of the text and nothing else, since the keycodes it had not read keep their characters
// while it is paused; once its window is gone they are emptied again. The typer itself pauses the
// target, with its 167th key pressed, and the target stays paused until the typing is over: the
// typer cannot get past the pause, whatever the machine's load.
TEST_F(TypingStallDesktopTest, ATargetPausedLongerThanTheTyperWaitsGetsABeginningOfTheText) {
    const auto text = testing::mixedScriptText(500);
    const auto spare = spareKeycodes();
    ASSERT_GT(spare, 0u);
    auto reader = std::make_shared<SystemAXValueReader>();
    {
        ClockFromThePause clock;
        pid_t targetPid = 0;
        int presses = 0;
        bool paused = false;
        XTestTextTyper::Options options{.progressTimeout = 1000ms};
        options.betweenPressAndRelease = [&] {
            if (++presses != 167 || targetPid <= 0) return;
            paused = kill(targetPid, SIGSTOP) == 0;
            clock.paused();
        };
        XTestTextTyper typer(reader, std::make_shared<SystemSleeper>(), clock.clock(), options);
        QtTarget target(*reader, "line", /*readable=*/false, 0, 0ms);
        ASSERT_TRUE(target.ready());
        auto display = X11Display::open();
        ASSERT_TRUE(display);
        const auto active = X11ActiveWindow::query(*display);
        ASSERT_TRUE(active && active->pid);
        targetPid = *active->pid;
        const auto typed = typer.type(text, {});
        if (paused) kill(targetPid, SIGCONT);
        EXPECT_TRUE(paused);
        EXPECT_EQ(typed.state, TypingOutcome::State::stopped);
        const auto received = target.submit();
        ASSERT_TRUE(received);
        EXPECT_GE(received->size(), 100u);
        EXPECT_LT(received->size(), text.size());
        EXPECT_TRUE(text.starts_with(*received)) << *received;
    }
    EXPECT_EQ(spareKeycodes(), spare);
}

}  // namespace
}  // namespace tellwick
