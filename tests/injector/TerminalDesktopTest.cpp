// The insertion chain the application uses, into a terminal whose screen has scrolled: rows leave
// at the top as the text comes in below, and a long text fills more than the screen; and into
// windows that show nothing of the keys they read, one after another. Runs inside
// tests/desktop/run-in-session.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include "../../bench/MixedText.h"
#include "CatTerminal.h"
#include "InjectorFakes.h"
#include "foundation/Sleeper.h"
#include "injector/ChainOrchestrator.h"
#include "injector/linux/SystemAXValueReader.h"
#include "injector/linux/SystemAccessibilityAuthorizer.h"
#include "injector/linux/SystemStrategies.h"
#include "injector/linux/X11ActiveWindow.h"
#include "injector/linux/XTestKeyboard.h"
#include "injector/linux/XTestTextTyper.h"
#include "text/Unicode.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;
using testing::CatTerminal;
using testing::shellOutput;
using K = InjectionStrategyKind;

// The whole core keymap as the server has it now.
std::vector<KeySym> keymap() {
    auto display = X11Display::open();
    if (!display) return {};
    int min = 0, max = 0, perKeycode = 0;
    XDisplayKeycodes(display->get(), &min, &max);
    std::unique_ptr<KeySym, X11Free> syms(
        XGetKeyboardMapping(display->get(), static_cast<KeyCode>(min), max - min + 1, &perKeycode));
    if (!syms) return {};
    return {syms.get(), syms.get() + static_cast<std::size_t>(max - min + 1) * perKeycode};
}

std::size_t spareKeycodes() {
    auto display = X11Display::open();
    return display ? XTestKeyboard(*display, nullptr).spareCount() : 0;
}

// Plain words and as many characters the layout lacks as there are spare keycodes: typed on the
// spare keycodes at once, as into a window that shows nothing of what it read.
std::string fillsTheSpareKeycodes() {
    std::u32string text = U"typed ";
    for (std::size_t i = 0; i < spareKeycodes(); ++i) text += static_cast<char32_t>(U'\u4e00' + 7 * i);
    return unicode::toUtf8(text);
}

struct XcbDisconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

// A bare top-level window of the test's own: no toolkit, so it answers no ping and reads no key. Its
// id is chosen by the test, so that the next one can have the id of the last, as the server gives
// the ids of a client that has gone to the next one.
class BareWindow {
  public:
    BareWindow(xcb_connection_t* c, xcb_window_t id) : c_(c), id_(id) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
            xcb_request_check(
                c, xcb_create_window_checked(c, XCB_COPY_FROM_PARENT, id, screen->root, 100, 100, 300, 200, 0,
                                             XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr)),
            &std::free);
        if (error) return;
        const char wmClass[] = "bare\0Bare";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            sizeof(wmClass), wmClass);
        xcb_map_window(c, id);
        xcb_flush(c);
        shellOutput("xdotool windowactivate --sync " + std::to_string(id) + " >/dev/null 2>&1");
        auto display = X11Display::open();
        active_ = display && testing::waitUntil(
                                 [&] {
                                     const auto active = X11ActiveWindow::query(*display);
                                     return active && active->window == id;
                                 },
                                 30s);
    }
    ~BareWindow() {
        xcb_destroy_window(c_, id_);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));  // done at the server
    }
    BareWindow(const BareWindow&) = delete;
    BareWindow& operator=(const BareWindow&) = delete;
    // Made and the active window.
    bool active() const { return active_; }

  private:
    xcb_connection_t* c_;
    xcb_window_t id_;
    bool active_ = false;
};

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

// Keycodes a window that shows nothing has not been seen to read keep their characters while it is
// open, and no longer: a second window given the same id (the server hands a gone client's ids to
// the next) gets its own text typed with every spare keycode, and once it has gone too, the keymap
// is as it was.
TEST_F(TerminalDesktopTest, SpareKeycodesKeptForAWindowEndWithItNotWithItsId) {
    const auto before = keymap();
    const auto text = fillsTheSpareKeycodes();
    ASSERT_GT(spareKeycodes(), 1u);
    std::unique_ptr<xcb_connection_t, XcbDisconnect> connection(xcb_connect(nullptr, nullptr));
    ASSERT_FALSE(xcb_connection_has_error(connection.get()));
    const xcb_window_t id = xcb_generate_id(connection.get());
    {
        XTestTextTyper typer(nullptr, sleeper);
        for (const char* name : {"the first window", "a second window with its id"}) {
            BareWindow window(connection.get(), id);
            ASSERT_TRUE(window.active()) << name;
            const auto typing = typer.type(text, {});
            EXPECT_EQ(typing.state, TypingOutcome::State::typed) << name << ": " << typing.detail;
            EXPECT_NE(keymap(), before) << name << ": nothing is kept for a window that showed nothing";
        }
    }
    EXPECT_EQ(keymap(), before);
}

// The same with xterm, which answers no ping and exposes nothing: after the first xterm has closed,
// the next one (the server usually gives it the same id) gets its text by keystrokes, exactly.
TEST_F(TerminalDesktopTest, TheNextXtermIsTypedIntoOnceTheLastHasClosed) {
    const auto text = fillsTheSpareKeycodes();
    for (const char* name : {"the first xterm", "the next xterm"}) {
        CatTerminal terminal({"xterm", "-u8", "-e"}, "XTerm", *reader);
        ASSERT_TRUE(terminal.ready()) << name;
        reports.clear();
        EXPECT_EQ(chain.inject(text, {}), InjectionOutcome::undetectable("XTerm")) << name;
        EXPECT_EQ(reports, (std::vector<InjectionReport>{{"XTerm", K::keystroke}})) << name;
        EXPECT_EQ(terminal.received(), text + "\n") << name;
    }
}

}  // namespace
}  // namespace tellwick
