// The AT-SPI reader against a Qt line edit, and beside a Qt event loop; inside
// tests/desktop/run-in-session.
#include <atspi/atspi.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>

#include "QtLineEdit.h"
#include "ZenityEntry.h"
#include "app/qt/QtLoopOffDefaultContext.h"
#include "foundation/Sleeper.h"
#include "injector/ChainOrchestrator.h"
#include "injector/linux/SystemAXValueReader.h"
#include "injector/linux/SystemAccessibilityAuthorizer.h"
#include "injector/linux/SystemStrategies.h"

namespace tellwick {
namespace {

using testing::shellOutput;

class NoOverride final : public StrategyOverrides {
  public:
    std::optional<std::vector<InjectionStrategyKind>> order(const std::optional<std::string>&) override {
        return std::nullopt;
    }
};

class ReaderDesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            GTEST_SKIP() << "needs the desktop session of tests/desktop/run-in-session";
        }
        // As the user's grant does.
        shellOutput("busctl --user set-property org.a11y.Bus /org/a11y/bus org.a11y.Status IsEnabled b true");
    }

    std::shared_ptr<SystemAXValueReader> reader = std::make_shared<SystemAXValueReader>();
    std::shared_ptr<Sleeper> sleeper = std::make_shared<SystemSleeper>();
};

// Qt counts offsets in UTF-16 units (an emoji is two), which only its application object says.
TEST_F(ReaderDesktopTest, QtOffsetsAreReadAsCodePointsAndInsertionsThereLand) {
    struct Case {
        std::string initial;
        std::size_t caretUtf16;
        std::size_t caret;  // in code points
        std::string typed;
        std::string after;
    };
    const Case cases[] = {
        {"😀😀 end", 5, 3, "x", "😀😀 xend"},
        {"a😀b", 4, 3, "!", "a😀b!"},
        {"😀", 0, 0, "é", "é😀"},
    };
    for (const auto& c : cases) {
        testing::QtLineEdit edit(*reader, c.initial, c.caretUtf16);
        ASSERT_TRUE(edit.ready()) << c.initial;
        const auto field = reader->focusedField();
        ASSERT_TRUE(field) << c.initial;
        EXPECT_EQ(field->caret, c.caret) << c.initial;
        ChainOrchestrator chain({.strategies = defaultStrategies(reader, sleeper),
                                 .overrides = std::make_shared<NoOverride>(),
                                 .reader = reader,
                                 .authorizer = std::make_shared<SystemAccessibilityAuthorizer>(),
                                 .sleeper = sleeper});
        EXPECT_EQ(chain.inject(c.typed, {}), InjectionOutcome::succeeded()) << c.initial;
        EXPECT_EQ(edit.submit(), c.after) << c.initial;
    }
}

// A browser showing one page whose text field takes the focus, in a throwaway profile with no
// first-run windows; skipped where the browser is not installed.
class BrowserWithField {
  public:
    BrowserWithField(const std::string& browser, const std::string& fieldHtml, const std::string& name)
        : dir_(std::string(std::getenv("HOME")) + "/" + name) {
        std::filesystem::create_directories(dir_ + "/profile");
        std::ofstream(dir_ + "/page.html")
            << "<!doctype html><meta charset=utf-8><title>Probe</title>" << fieldHtml
            << "<script>const f = document.getElementById('f'); f.focus();"
               "f.setSelectionRange(f.value.length, f.value.length);</script>";
        const std::string page = "file://" + dir_ + "/page.html";
        std::vector<std::string> argv;
        if (browser == "firefox-esr") {
            std::ofstream(dir_ + "/profile/user.js")
                << "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                   "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                   "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                   "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n";
            argv = {browser, "--no-remote", "--profile", dir_ + "/profile", page};
        } else {
            argv = {browser,
                    "--no-sandbox",
                    "--no-first-run",
                    "--no-default-browser-check",
                    "--disable-gpu",
                    "--user-data-dir=" + dir_ + "/profile",
                    page};
        }
        process_.emplace(argv);
    }

    static bool installed(const std::string& browser) {
        return std::system(("command -v " + browser + " >/dev/null").c_str()) == 0;
    }

  private:
    std::string dir_;
    std::optional<testing::ChildProcess> process_;
};

// The focused field's first read that shows `value`, within a generous time for a browser to start.
std::optional<FocusedField> fieldShowing(AXFieldReading& reader, const std::string& value) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    std::optional<FocusedField> field;
    while (std::chrono::steady_clock::now() < deadline) {
        field = reader.focusedField();
        if (field && field->value == value) return field;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return field;
}

// Gecko counts offsets in UTF-16 units and puts a U+FEFF after each character beyond the Basic
// Multilingual Plane; the reader gives the text as shown and the caret in code points.
TEST_F(ReaderDesktopTest, FirefoxTextIsReadAsShownWithTheCaretInCodePoints) {
    if (!BrowserWithField::installed("firefox-esr")) GTEST_SKIP() << "firefox-esr is not installed";
    BrowserWithField firefox("firefox-esr", "<input id=f value='a😀b👍🏽 ✓'>", "gecko-read");
    const auto field = fieldShowing(*reader, "a😀b👍🏽 ✓");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->value, "a😀b👍🏽 ✓");
    EXPECT_EQ(field->caret, 7u);
}

// Chromium keeps a page out of AT-SPI until some client asks about its window; the reader asks
// when it first meets the window, so the page's field is read like any other.
TEST_F(ReaderDesktopTest, ChromiumsFieldIsReadOnceTheReaderMeetsItsWindow) {
    if (!BrowserWithField::installed("chromium")) GTEST_SKIP() << "chromium is not installed";
    BrowserWithField chromium("chromium", "<textarea id=f>ready ✓</textarea>", "chromium-read");
    const auto field = fieldShowing(*reader, "ready ✓");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->value, "ready ✓");
    EXPECT_EQ(field->caret, 7u);
}

// The file descriptors GLib's default main context waited on (the main thread's loop under Qt),
// by phase of the test.
struct PolledFds {
    std::mutex mutex;
    int phase = 0;
    std::map<int, std::set<int>> byPhase;
};
PolledFds& polledByDefaultContext() {
    static PolledFds polled;
    return polled;
}

gint recordingPoll(GPollFD* fds, guint count, gint timeout) {
    auto& polled = polledByDefaultContext();
    {
        std::lock_guard lock(polled.mutex);
        for (guint i = 0; i < count; ++i) polled.byPhase[polled.phase].insert(fds[i].fd);
    }
    return g_poll(fds, count, timeout);
}

// libatspi is not thread-safe, so its bus traffic must be dispatched by the reader's own thread,
// never by the main thread's loop: neither while a reader sets up beside the running loop, nor
// after an earlier reader has gone, nor on the connection libatspi opens to an application it
// meets. That connection starts on GLib's default main context, where a loop running it would
// take the replies the reader's calls wait for; the application's Qt loop runs its own instead,
// made as the application makes it.
TEST_F(ReaderDesktopTest, TheApplicationsQtLoopNeverDispatchesTheReadersBus) {
    reader->focusedValue();  // a call runs only after the reader has set libatspi up
    reader.reset();

    auto& polled = polledByDefaultContext();
    g_main_context_set_poll_func(g_main_context_default(), recordingPoll);
    {
        std::lock_guard lock(polled.mutex);
        polled.phase = -1;
    }
    g_main_context_iteration(g_main_context_default(), FALSE);  // the recording itself works
    {
        std::lock_guard lock(polled.mutex);
        polled.phase = 0;
    }

    StartupEnvironment qtStartup;
    keepQtLoopOffDefaultContext(qtStartup);
    int argc = 1;
    char name[] = "reader-test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    qtStartup.takeBack();  // as the application does: the loop stays Qt's own
    QTimer ticks;          // keeps the loop going round
    ticks.start(10);
    bool ready = false;  // the new reader saw the new window's field while the loop ran
    int loopRounds = 0;
    QObject::connect(&ticks, &QTimer::timeout, [&] { ++loopRounds; });
    std::shared_ptr<SystemAXValueReader> next;
    std::future<void> reads;
    QTimer::singleShot(0, &app, [&] {
        next = std::make_shared<SystemAXValueReader>();
        reads = std::async(std::launch::async, [&] {
            testing::ZenityEntry entry(*next, "read while Qt runs");
            ready = entry.ready();
            std::unique_lock lock(polled.mutex);
            polled.phase = 1;
            lock.unlock();
            for (int i = 0; i < 5; ++i) EXPECT_EQ(next->focusedValue(), "read while Qt runs");
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        });
    });
    app.exec();
    reads.get();
    g_main_context_set_poll_func(g_main_context_default(), g_poll);

    EXPECT_TRUE(ready);
    ASSERT_FALSE(polled.byPhase[-1].empty()) << "a poll of the default context goes unrecorded";
    EXPECT_GT(loopRounds, 0) << "the Qt loop never went round during the reads";
    EXPECT_EQ(polled.byPhase[0], std::set<int>{})
        << "a loop waited on the default context while the reader set up";
    EXPECT_EQ(polled.byPhase[1], std::set<int>{}) << "a loop waited on the default context during the reads";
}

}  // namespace
}  // namespace tellwick
