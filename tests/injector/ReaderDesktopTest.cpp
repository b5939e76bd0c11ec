// The AT-SPI reader against a Qt line edit, and beside a Qt event loop; inside
// tests/desktop/run-in-session.
#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>
#include <future>
#include <map>
#include <mutex>
#include <set>

#include "QtLineEdit.h"
#include "ZenityEntry.h"
#include "foundation/Sleeper.h"
#include "injector/ChainOrchestrator.h"
#include "injector/SystemAXValueReader.h"
#include "injector/SystemAccessibilityAuthorizer.h"
#include "injector/SystemStrategies.h"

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

std::set<int> socketsAmong(const std::set<int>& fds) {
    std::set<int> sockets;
    for (const int fd : fds) {
        struct stat status {};
        if (fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode)) sockets.insert(fd);
    }
    return sockets;
}

// Qt's event loop runs GLib's default main context on the main thread. libatspi is not
// thread-safe, so its bus traffic must be dispatched by the reader's own thread, on a context of
// its own, never by the main thread's loop: neither while a reader sets up beside the running loop,
// nor after an earlier reader has gone, nor on the connection libatspi opens to an application it
// meets (where the loop would take the replies the reader's calls wait for).
TEST_F(ReaderDesktopTest, AQtLoopOnTheMainThreadNeverDispatchesTheReadersBus) {
    reader->focusedValue();  // a call runs only after the reader has set libatspi up
    reader.reset();

    int argc = 1;
    char name[] = "reader-test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    ASSERT_TRUE(QCoreApplication::eventDispatcher()->inherits("QEventDispatcherGlib"))
        << "Qt built without GLib's event loop: nothing to prove here";
    g_main_context_set_poll_func(g_main_context_default(), recordingPoll);

    QTimer ticks;  // keeps the loop going round, so that each round's poll is seen
    ticks.start(10);
    bool ready = false;  // the new reader saw the new window's field while the loop ran
    std::shared_ptr<SystemAXValueReader> next;
    std::future<void> reads;
    auto& polled = polledByDefaultContext();
    QTimer::singleShot(0, &app, [&] {
        next = std::make_shared<SystemAXValueReader>();
        reads = std::async(std::launch::async, [&] {
            testing::ZenityEntry entry(*next, "read while Qt runs");
            ready = entry.ready();
            // libatspi has met zenity by now: from here on its connection there is the reader's.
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
    int busFd = -1;
    ASSERT_TRUE(dbus_connection_get_unix_fd(atspi_get_a11y_bus(), &busFd));
    EXPECT_FALSE(polled.byPhase[0].contains(busFd));
    // A core application's loop waits on no socket of its own: a socket it polled is libatspi's.
    EXPECT_EQ(socketsAmong(polled.byPhase[1]), std::set<int>{})
        << "libatspi's connection to zenity ran on the main thread's loop";
    EXPECT_FALSE(polled.byPhase[1].empty()) << "the Qt loop never waited during the reads";
}

}  // namespace
}  // namespace tellwick
