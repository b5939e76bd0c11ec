// The insertion chain the application uses, into a terminal whose screen has scrolled: rows leave
// at the top as the text comes in below, and a long text fills more than the screen. Runs inside
// tests/desktop/run-in-session.
#include <gtest/gtest.h>

#include "../../bench/MixedText.h"
#include "CatTerminal.h"
#include "InjectorFakes.h"
#include "foundation/Sleeper.h"
#include "injector/ChainOrchestrator.h"
#include "injector/linux/SystemAXValueReader.h"
#include "injector/linux/SystemAccessibilityAuthorizer.h"
#include "injector/linux/SystemStrategies.h"

namespace tellwick {
namespace {

using testing::CatTerminal;
using testing::shellOutput;
using K = InjectionStrategyKind;

class BuiltInOrder final : public StrategyOverrides {
  public:
    std::optional<std::vector<K>> order(const std::optional<std::string>&) override { return std::nullopt; }
};

class TerminalDesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            GTEST_SKIP() << "needs the desktop session of tests/desktop/run-in-session";
        }
        shellOutput("busctl --user set-property org.a11y.Bus /org/a11y/bus org.a11y.Status IsEnabled b true");
    }

    std::shared_ptr<SystemAXValueReader> reader = std::make_shared<SystemAXValueReader>();
    std::shared_ptr<Sleeper> sleeper = std::make_shared<SystemSleeper>();
    std::vector<InjectionReport> reports;
    ChainOrchestrator chain{{.strategies = defaultStrategies(reader, sleeper),
                             .overrides = std::make_shared<BuiltInOrder>(),
                             .reader = reader,
                             .authorizer = std::make_shared<SystemAccessibilityAuthorizer>(),
                             .sleeper = sleeper,
                             .report = [this](const InjectionReport& r) { reports.push_back(r); },
                             .landing = {.settleDelay = std::chrono::milliseconds(200)}}};
};

// lxterminal after `seq 1 200`: its screen is full, so every row the text takes pushes one off the
// top, and 2,000 characters are more than its 80×24 screen can show. The text lands exactly, and
// the verdict says so: a user told "couldn't insert" in a shell may dictate again and run a
// command twice. (The line discipline passes keys on one by one, since a line of 2,000 mixed
// characters is longer than a terminal's line buffer.)
TEST_F(TerminalDesktopTest, LongTextLandsWithATrueVerdictOnAScrolledScreen) {
    for (const std::size_t length : {500, 2000}) {
        SCOPED_TRACE(length);
        CatTerminal terminal({"lxterminal", "--no-remote", "-e"}, "Lxterminal", *reader,
                             "seq 1 200; stty -icanon; ");
        ASSERT_TRUE(terminal.ready());
        ASSERT_TRUE(terminal.screenShows("\n200\n", *reader))
            << "lxterminal's screen is not readable or not full";
        const auto text = mixedText(length);
        reports.clear();
        EXPECT_EQ(chain.inject(text, {}), InjectionOutcome::succeeded());
        EXPECT_EQ(reports, (std::vector<InjectionReport>{{"Lxterminal", K::keystroke}}));
        EXPECT_EQ(terminal.received(), text + "\n");
    }
}

}  // namespace
}  // namespace tellwick
