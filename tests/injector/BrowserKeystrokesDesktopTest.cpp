// Runs inside tests/desktop/run-in-session. Chromium falls back to keystrokes where a page refuses
// the paste: typed, a long mixed text must arrive exactly as well. The truth is what the page's own
// script reports, not the accessibility tree.
#include <gtest/gtest.h>

#include "BrowserPage.h"
#include "BrowserProcess.h"
#include "MixedScriptText.h"
#include "foundation/Sleeper.h"
#include "injector/ChainOrchestrator.h"
#include "injector/linux/SystemAXValueReader.h"
#include "injector/linux/SystemAccessibilityAuthorizer.h"
#include "injector/linux/SystemStrategies.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;
using testing::shellOutput;
using K = InjectionStrategyKind;

class OnlyKeystrokes final : public StrategyOverrides {
  public:
    std::optional<std::vector<K>> order(const std::optional<std::string>&) override {
        return std::vector<K>{K::keystroke, K::fail};
    }
};

TEST(BrowserKeystrokesDesktopTest, ChromiumTypedInto500MixedCharactersHoldsThemExactly) {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        GTEST_SKIP() << "needs the desktop session of tests/desktop/run-in-session";
    }
    const auto text = testing::mixedScriptText(500);
    shellOutput("busctl --user set-property org.a11y.Bus /org/a11y/bus org.a11y.Status IsEnabled b true");
    auto reader = std::make_shared<SystemAXValueReader>();
    auto sleeper = std::make_shared<SystemSleeper>();
    ChainOrchestrator chain({.strategies = defaultStrategies(reader, sleeper),
                             .overrides = std::make_shared<OnlyKeystrokes>(),
                             .reader = reader,
                             .authorizer = std::make_shared<SystemAccessibilityAuthorizer>(),
                             .sleeper = sleeper});
    testing::BrowserPage page;
    testing::BrowserProcess browser(testing::Browser::chromium, page.url());
    ASSERT_TRUE(browser.activate()) << "no window of " << browser.appID();
    for (const std::string layout : {"us", "de"}) {
        shellOutput("setxkbmap " + layout);
        ASSERT_TRUE(page.focusEmpty("textarea")) << layout;
        // Only what the page received is judged: on a loaded machine Chromium's accessible text can
        // stand still for over a second part-way, and the landing watch then says "Couldn't insert"
        // for text that arrived whole (a known gap of the verdict, not of the typing).
        chain.inject(text, {});
        page.waitFor([&](const testing::PageState& s) { return s.fields.at("textarea") == text; }, 10s);
        EXPECT_EQ(page.state().fields.at("textarea"), text) << layout;
    }
    shellOutput("setxkbmap us");
}

}  // namespace
}  // namespace tellwick
