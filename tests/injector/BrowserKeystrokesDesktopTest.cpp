// Runs inside tests/desktop/run-in-session. Chromium falls back to keystrokes where a page refuses
// the paste: typed, a long mixed text must arrive exactly as well. The truth is what the page's own
// script reports, not the accessibility tree.
#include <gtest/gtest.h>

// clang-format off
#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
// clang-format on

#include "BrowserPage.h"
#include "BrowserProcess.h"
#include "MixedScriptText.h"
#include "foundation/Sleeper.h"
#include "injector/ChainOrchestrator.h"
#include "injector/linux/SystemAXValueReader.h"
#include "injector/linux/SystemAccessibilityAuthorizer.h"
#include "injector/linux/SystemStrategies.h"
#include "injector/linux/X11ActiveWindow.h"
#include "injector/linux/XTestPasteKeyPoster.h"
#include "x11/X11Display.h"

namespace tellwick {
namespace {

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
    // Last, a window manager that fell behind: _NET_ACTIVE_WINDOW names a window that is gone. The
    // window with the focus is still found (its name too) and answers pings, so the keymap changes
    // the text needs are seen taken and no key is read under a keycode's earlier meaning.
    struct Case {
        const char* layout;
        bool goneActiveWindow;
    };
    for (const auto& c : {Case{"us", false}, Case{"de", false}, Case{"us", true}}) {
        shellOutput(std::string("setxkbmap ") + c.layout);
        ASSERT_TRUE(page.focusEmpty("textarea")) << c.layout;
        if (c.goneActiveWindow) {
            auto display = X11Display::open();
            ASSERT_TRUE(display);
            Display* d = display->get();
            const Window gone = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
            XDestroyWindow(d, gone);
            const auto property = static_cast<unsigned long>(gone);
            XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_ACTIVE_WINDOW", False), XA_WINDOW,
                            32, PropModeReplace, reinterpret_cast<const unsigned char*>(&property), 1);
            ASSERT_TRUE(display->syncSucceeded());
            const auto active = X11ActiveWindow::query(*display);
            ASSERT_TRUE(active);
            EXPECT_NE(active->window, property);
            EXPECT_EQ(active->appID, std::optional<std::string>(browser.appID()));
        }
        // Only what the page received is judged: on a loaded machine Chromium's accessible text can
        // stand still for over a second part-way, and the landing watch then says "Couldn't insert"
        // for text that arrived whole (a known gap of the verdict, not of the typing).
        chain.inject(text, {});
        page.waitFor([&](const testing::PageState& s) { return s.fields.at("textarea") == text; },
                     testing::readinessTimeout);
        EXPECT_EQ(page.state().fields.at("textarea"), text)
            << c.layout << (c.goneActiveWindow ? ", gone window" : "");
    }
    shellOutput("setxkbmap us");
}

// Under a Cyrillic layout Ctrl+V still pastes: the key pressed is the one that carries "v" in the
// keyboard's Latin group, as toolkits match the shortcut across groups (a spare keycode given "v"
// is not taken for it).
TEST(BrowserKeystrokesDesktopTest, ControlVPastesIntoChromiumUnderARussianLayout) {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        GTEST_SKIP() << "needs the desktop session of tests/desktop/run-in-session";
    }
    struct Case {
        const char* layouts;
        unsigned lockedGroup;  // the Russian one
    };
    const Case cases[] = {{"ru,us", 0}, {"us,ru", 1}};
    testing::BrowserPage page;
    testing::BrowserProcess browser(testing::Browser::chromium, page.url());
    ASSERT_TRUE(browser.activate()) << "no window of " << browser.appID();
    auto display = X11Display::open();
    ASSERT_TRUE(display);
    XTestPasteKeyPoster poster(std::make_shared<SystemSleeper>());
    for (const auto& c : cases) {
        // xclip keeps the clipboard until the session ends or another owner takes it.
        const std::string word = std::string("pasted under ") + c.layouts;
        shellOutput("printf '%s' '" + word + "' | xclip -selection clipboard >/dev/null 2>&1");
        shellOutput(std::string("setxkbmap -layout ") + c.layouts);
        XkbLockGroup(display->get(), XkbUseCoreKbd, c.lockedGroup);
        ASSERT_TRUE(display->syncSucceeded());
        ASSERT_TRUE(page.focusEmpty("textarea")) << c.layouts;
        const int before = page.state().pastes;
        poster.post();
        const auto pasted = page.waitFor(
            [&](const testing::PageState& s) { return s.pastes > before && s.fields.at("textarea") == word; },
            testing::readinessTimeout);
        EXPECT_TRUE(pasted) << c.layouts << ": " << page.state().pastes - before
                            << " paste events, the field holds \"" << page.state().fields.at("textarea")
                            << "\"";
        XkbStateRec state{};
        XkbGetState(display->get(), XkbUseCoreKbd, &state);
        EXPECT_EQ(state.locked_group, c.lockedGroup) << c.layouts << ": the user's group is back";
    }
    shellOutput("setxkbmap us");
}

}  // namespace
}  // namespace tellwick
