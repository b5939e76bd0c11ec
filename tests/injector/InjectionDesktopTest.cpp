// Runs inside tests/desktop/run-in-session: a private Xvfb with openbox and a D-Bus session bus
// on which AT-SPI starts on demand. The targets are real zenity entry dialogs (GTK 3).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "../support/Polling.h"
#include "CatTerminal.h"
#include "InjectorFakes.h"
#include "KeymapNotifyCounter.h"
#include "QtLineEdit.h"
#include "ZenityEntry.h"
#include "foundation/Log.h"
#include "foundation/Sleeper.h"
#include "injector/ChainOrchestrator.h"
#include "injector/InjectionErrors.h"
#include "injector/KeystrokeInjector.h"
#include "injector/TextOffsets.h"
#include "injector/linux/SystemAXValueReader.h"
#include "injector/linux/SystemAccessibilityAuthorizer.h"
#include "injector/linux/SystemPasteboard.h"
#include "injector/linux/SystemStrategies.h"
#include "injector/linux/X11InputCatchUp.h"
#include "injector/linux/X11KeyboardGrabCheck.h"
#include "injector/linux/XTestKeyboard.h"
#include "injector/linux/XTestTextTyper.h"
#include "text/Unicode.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;
using testing::CatTerminal;
using testing::shellOutput;
using testing::ZenityEntry;
using K = InjectionStrategyKind;

const std::string unicodeText = "héllo wörld ✓ 你好 😀 ñ — “ok”";

// `length` code points of words drawn in turn from accented Latin, Cyrillic, CJK and emoji, so that
// the characters the layout lacks far outnumber the spare keycodes; `seed` shifts the draw.
std::string mixedText(std::size_t length, std::size_t seed) {
    const std::vector<std::u32string> pools{
        U"àáâãäåæçèéêëìíîïñòóôõöøùúûüýÿœšž", U"абвгдежзийклмнопрстуфхцчшщыэюя",
        U"你好世界数据很好我们明天见面日本語入力中文字", U"😀👍🎉🚀🌍✓€½", U"plain ascii words"};
    std::u32string text;
    for (std::size_t word = seed; text.size() < length; ++word) {
        const auto& pool = pools[word % pools.size()];
        for (std::size_t i = 0; i < 2 + word % 5 && text.size() < length; ++i)
            text += pool[(word * 7 + i * 3) % pool.size()];
        if (text.size() < length) text += U' ';
    }
    return unicode::toUtf8(text);
}

class OrderOverride final : public StrategyOverrides {
  public:
    explicit OrderOverride(std::optional<std::vector<K>> order) : order_(std::move(order)) {}
    std::optional<std::vector<K>> order(const std::optional<std::string>&) override { return order_; }

  private:
    std::optional<std::vector<K>> order_;
};

class InjectionDesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            GTEST_SKIP() << "needs the desktop session of tests/desktop/run-in-session";
        }
        setAccessibilityEnabled(true);  // as the user's grant does
    }

    static void setAccessibilityEnabled(bool on) {
        shellOutput(
            std::string(
                "busctl --user set-property org.a11y.Bus /org/a11y/bus org.a11y.Status IsEnabled b ") +
            (on ? "true" : "false"));
    }
    static std::string accessibilityEnabled() {
        return shellOutput("busctl --user get-property org.a11y.Bus /org/a11y/bus org.a11y.Status IsEnabled");
    }

    std::unique_ptr<ZenityEntry> startEntry(const std::string& initial, bool hidden = false) {
        auto entry = std::make_unique<ZenityEntry>(*reader, initial, hidden);
        EXPECT_TRUE(entry->ready()) << "zenity did not come up";
        return entry;
    }

    static std::optional<std::string> submitted(ZenityEntry& zenity) { return zenity.submit(); }

    // Has xclip own `selection` with `content` served as `type`. xclip serves from a child it forks,
    // which may take the selection only after the command has returned: wait until it answers.
    static void ownSelection(const std::string& selection, const std::string& content,
                             const std::string& type = "UTF8_STRING") {
        const auto xclip = "xclip -selection " + selection + " -t " + type;
        shellOutput("printf '%s' '" + content + "' | " + xclip + " -i >/dev/null 2>&1");
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (shellOutput(xclip + " -o 2>/dev/null") != content) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "xclip never served " << selection;
            std::this_thread::sleep_for(20ms);
        }
    }

    ChainOrchestrator chain(std::optional<std::vector<K>> order = std::nullopt) {
        return ChainOrchestrator({.strategies = defaultStrategies(reader, sleeper),
                                  .overrides = std::make_shared<OrderOverride>(order),
                                  .reader = reader,
                                  .authorizer = std::make_shared<SystemAccessibilityAuthorizer>(),
                                  .sleeper = sleeper,
                                  .report = [this](const InjectionReport& r) { reports.push_back(r); },
                                  .landing = {.settleDelay = std::chrono::milliseconds(200)},
                                  .catchUp = std::make_shared<X11InputCatchUp>()});
    }

    std::shared_ptr<SystemAXValueReader> reader = std::make_shared<SystemAXValueReader>();
    std::shared_ptr<Sleeper> sleeper = std::make_shared<SystemSleeper>();
    std::vector<InjectionReport> reports;
};

TEST_F(InjectionDesktopTest, KeystrokesTypeUnicodeIntoAnEmptyEntry) {
    auto zenity = startEntry("");
    auto injector = chain();
    EXPECT_EQ(injector.inject(unicodeText, {}), InjectionOutcome::succeeded());
    EXPECT_EQ(reports, (std::vector<InjectionReport>{{"Zenity", K::keystroke}}));
    EXPECT_EQ(reader->focusedValue(), unicodeText);
    EXPECT_EQ(submitted(*zenity), unicodeText);
}

// Characters beyond the layout go on spare keycodes a batch at a time; a keycode may take its next
// character only once the entry has handled the keys typed with the one before, and each batch
// changes the keymap once (every change makes every client on the display fetch the keymap).
TEST_F(InjectionDesktopTest, LongMixedTextLandsExactlyWithOneKeymapChangePerBatch) {
    std::size_t spare = 0;
    {
        auto display = X11Display::open();
        ASSERT_TRUE(display);
        spare = XTestKeyboard(*display, nullptr).spareCount();
    }
    ASSERT_GT(spare, 0u);
    const auto text = mixedText(2000, 0);
    std::size_t beyondAscii = 0;
    for (const char32_t cp : unicode::codePoints(text)) beyondAscii += cp > 0x7F;
    auto zenity = startEntry("");
    testing::KeymapNotifyCounter notifications;
    ASSERT_TRUE(notifications.ready());
    auto injector = chain();
    EXPECT_EQ(injector.inject(text, {}), InjectionOutcome::succeeded());
    const auto counts = notifications.counts();
    // A batch holds at least `spare` such characters; then one change puts the keymap back.
    // Xvfb announces one change twice to core clients and four times through XKB (the master
    // keyboard twice, each slave keyboard once); a change per keycode would be far more.
    const auto changes = (beyondAscii + spare - 1) / spare + 1;
    EXPECT_LE(static_cast<std::size_t>(counts.core), 2 * changes);
    EXPECT_LE(static_cast<std::size_t>(counts.xkb), 4 * changes);
    EXPECT_EQ(submitted(*zenity), text);
}

TEST_F(InjectionDesktopTest, TextLandsExactlyUnderEveryLayout) {
    for (const std::string layout : {"us", "de", "fr", "ru"}) {
        shellOutput("setxkbmap " + layout);
        auto zenity = startEntry("");
        auto injector = chain();
        const std::string text = "Zürich yz qa ÄÖ 你好 😀 — " + layout;
        EXPECT_EQ(injector.inject(text, {}), InjectionOutcome::succeeded()) << layout;
        EXPECT_EQ(submitted(*zenity), text) << layout;
    }
    shellOutput("setxkbmap us");
}

TEST_F(InjectionDesktopTest, HeldModifiersAndCapsLockDoNotChangeTheText) {
    auto zenity = startEntry("");
    shellOutput("xdotool keydown Shift_L keydown Control_L key Caps_Lock");
    auto injector = chain();
    const std::string text = "abc Xyz é 1";
    EXPECT_EQ(injector.inject(text, {}), InjectionOutcome::succeeded());
    shellOutput("xdotool keyup Control_L keyup Shift_L");
    EXPECT_EQ(submitted(*zenity), text);
    shellOutput("xdotool key Caps_Lock");
}

TEST_F(InjectionDesktopTest, SelectedTextIsReplacedExactlyOnce) {
    auto zenity = startEntry("abcdef");  // GTK selects an entry's text when it takes the focus
    auto injector = chain();
    EXPECT_EQ(injector.inject("xy", {}), InjectionOutcome::succeeded());
    EXPECT_EQ(reports, (std::vector<InjectionReport>{{"Zenity", K::keystroke}}));
    EXPECT_EQ(submitted(*zenity), "xy");
}

TEST_F(InjectionDesktopTest, PasteRestoresThePreviousClipboard) {
    ASSERT_NO_FATAL_FAILURE(ownSelection("clipboard", "old clipboard ✓"));
    auto zenity = startEntry("");
    auto injector = chain(std::vector<K>{K::clipboardPaste});
    EXPECT_EQ(injector.inject(unicodeText, {}), InjectionOutcome::succeeded());
    EXPECT_EQ(reports, (std::vector<InjectionReport>{{"Zenity", K::clipboardPaste}}));
    EXPECT_EQ(reader->focusedValue(), unicodeText);
    EXPECT_EQ(shellOutput("xclip -selection clipboard -o"), "old clipboard ✓");
    EXPECT_EQ(submitted(*zenity), unicodeText);
}

TEST_F(InjectionDesktopTest, TextWithALineBreakGoesByPaste) {
    auto zenity = startEntry("");
    Log::Capture capture;
    auto injector = chain();
    const std::string text = "first line\nsecond 😀";
    EXPECT_EQ(injector.inject(text, {}), InjectionOutcome::succeeded());
    EXPECT_EQ(reports, (std::vector<InjectionReport>{{"Zenity", K::clipboardPaste}}));
    EXPECT_TRUE(capture.contains("strategy keystroke refused"));
    EXPECT_EQ(reader->focusedValue(), text);
}

TEST_F(InjectionDesktopTest, SetValueReplacesTheSelection) {
    auto zenity = startEntry("abcdef");
    auto injector = chain(std::vector<K>{K::accessibilitySetValue});
    EXPECT_EQ(injector.inject("xy 😀", {}), InjectionOutcome::succeeded());
    EXPECT_EQ(reports, (std::vector<InjectionReport>{{"Zenity", K::accessibilitySetValue}}));
    EXPECT_EQ(submitted(*zenity), "xy 😀");
}

TEST_F(InjectionDesktopTest, FieldHiddenFromAtspiIsUndetectableAndGetsTheTextOnce) {
    auto zenity = startEntry("", /*hidden=*/true);
    auto injector = chain();
    EXPECT_EQ(injector.inject("once ✓", {}), InjectionOutcome::undetectable("Zenity"));
    EXPECT_EQ(reports, (std::vector<InjectionReport>{{"Zenity", K::keystroke}}));
    EXPECT_EQ(submitted(*zenity), "once ✓");
}

TEST_F(InjectionDesktopTest, SetValueRefusesWithoutAFocusedField) {
    auto zenity = startEntry("", /*hidden=*/true);
    const auto refusal = reader->insert("x");
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->code, TWXError::Code::accessibilitySetValueRefused);
    EXPECT_EQ(refusal->debugDetail, "AX has no focused element (status -1)");
    EXPECT_EQ(submitted(*zenity), "");
}

// Accessibility is the whole desktop's switch, kept in its settings: an insertion only looks at it.
TEST_F(InjectionDesktopTest, InsertionReportsTheAccessibilitySwitchAndNeverFlipsIt) {
    struct Case {
        bool enabled;
        InjectionOutcome outcome;
    };
    const Case cases[] = {
        {false, InjectionOutcome::failed(accessibilityDeniedError())},
        {true, InjectionOutcome::succeeded()},
    };
    for (const auto& c : cases) {
        auto zenity = startEntry("");
        setAccessibilityEnabled(c.enabled);
        const auto before = accessibilityEnabled();
        auto injector = chain();
        EXPECT_EQ(injector.inject("ok", {}), c.outcome) << c.enabled;
        EXPECT_EQ(accessibilityEnabled(), before) << c.enabled;
        EXPECT_EQ(submitted(*zenity), c.enabled ? "ok" : "") << c.enabled;
    }
}

// Bytes go back under the type their owner served them as: here Latin-1 bytes as TEXT, which served
// as UTF8_STRING would be invalid UTF-8.
TEST_F(InjectionDesktopTest, RestoredClipboardServesEachTargetAsTheTypeItHad) {
    ASSERT_NO_FATAL_FAILURE(ownSelection("clipboard", "caf\xe9", "TEXT"));
    SystemPasteboard board;
    const auto before = board.snapshot();
    ASSERT_TRUE(before && !before->items.empty());
    ASSERT_EQ(before->items[0].at("TEXT"), "caf\xe9");
    ASSERT_EQ(before->servedAs.at("TEXT"), "TEXT");
    board.writeString("pasted");
    board.restore(*before);
    const auto after = SystemPasteboard().snapshot();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->items, before->items);
    EXPECT_EQ(after->servedAs, before->servedAs);
}

// A terminal's accessible text is its screen: the text lands once where the caret was while the
// blank rows below change.
TEST_F(InjectionDesktopTest, TextLandsOnceInAVteTerminal) {
    for (const std::string text : {"dictated ünïcødé ✓ 你好", "one line\nand the next"}) {
        CatTerminal terminal({"lxterminal", "--no-remote", "-e"}, "Lxterminal", *reader);
        ASSERT_TRUE(terminal.ready());
        const auto field = reader->focusedField();
        ASSERT_TRUE(field && field->screen) << "lxterminal's screen is not readable";
        auto injector = chain();
        EXPECT_EQ(injector.inject(text, {}), InjectionOutcome::succeeded()) << text;
        EXPECT_EQ(terminal.received(), text + "\n") << text;
    }
}

// xterm exposes nothing to AT-SPI and answers no ping: nothing shows when it has read a key, so the
// typer refuses a text that would need a spare keycode twice, and the text arrives by paste.
TEST_F(InjectionDesktopTest, LongTextTypedIntoAnUnreadableTerminalArrivesExactly) {
    CatTerminal terminal({"xterm", "-u8", "-e"}, "XTerm", *reader);
    ASSERT_TRUE(terminal.ready());
    ASSERT_FALSE(reader->focusedField());
    const auto text = mixedText(500, 1);
    auto injector = chain();
    EXPECT_EQ(injector.inject(text, {}), InjectionOutcome::undetectable("XTerm"));
    EXPECT_EQ(terminal.received(), text + "\n");
}

// xterm's only paste key, Shift+Insert, inserts PRIMARY (Control+V and Control+Shift+V reach `cat`
// as "quote the next key"); PRIMARY is put back afterwards.
TEST_F(InjectionDesktopTest, TextWithALineBreakIsPastedIntoXterm) {
    ASSERT_NO_FATAL_FAILURE(ownSelection("primary", "old primary"));
    CatTerminal terminal({"xterm", "-u8", "-e"}, "XTerm", *reader);
    ASSERT_TRUE(terminal.ready());
    const std::string text = "first line ✓\nsecond line";
    auto injector = chain();
    EXPECT_EQ(injector.inject(text, {}), InjectionOutcome::undetectable("XTerm"));
    EXPECT_EQ(reports, (std::vector<InjectionReport>{{"XTerm", K::clipboardPaste}}));
    EXPECT_EQ(terminal.received(2), text + "\n");
    EXPECT_EQ(shellOutput("xclip -selection primary -o"), "old primary");
}

TEST_F(InjectionDesktopTest, EmptyClipboardIsEmptyAgainAfterThePaste) {
    SystemPasteboard board;
    const auto empty = board.snapshot();
    auto zenity = startEntry("");
    auto injector = chain(std::vector<K>{K::clipboardPaste});
    EXPECT_EQ(injector.inject("pasted", {}), InjectionOutcome::succeeded());
    const auto after = board.snapshot();
    ASSERT_TRUE(empty && after);
    EXPECT_EQ(empty->items, after->items);
    EXPECT_EQ(submitted(*zenity), "pasted");
}

// The real reader, with the user at the keyboard: once a read shows the dictated text, the user
// waits a moment and deletes its last character, before the watch reads again.
class UserEditsAfterLanding final : public AXFieldReading {
  public:
    UserEditsAfterLanding(std::shared_ptr<AXFieldReading> reader, std::string text)
        : reader_(std::move(reader)), text_(std::move(text)) {}
    bool edited = false;

    std::optional<std::string> focusedValue() override {
        auto value = reader_->focusedValue();
        if (!edited && value && value->ends_with(text_)) {
            edited = true;
            std::this_thread::sleep_for(500ms);
            shellOutput("xdotool key BackSpace");
            for (int i = 0; i < 100 && reader_->focusedValue() == value; ++i)
                std::this_thread::sleep_for(20ms);
        }
        return value;
    }
    std::optional<std::string> frontmostBundleID() override { return reader_->frontmostBundleID(); }
    std::optional<FocusedField> focusedField() override { return reader_->focusedField(); }

  private:
    std::shared_ptr<AXFieldReading> reader_;
    std::string text_;
};

TEST_F(InjectionDesktopTest, AnEditAfterTheTextWasSeenIsNoFailure) {
    const std::string text = "dictated ✓ words";
    auto zenity = startEntry("");
    auto user = std::make_shared<UserEditsAfterLanding>(reader, text);
    // The typing technique's own look is the user's first sight of the text.
    auto strategies = defaultStrategies(reader, sleeper);
    strategies.front() = std::make_shared<KeystrokeInjector>(
        user, std::make_shared<SystemAccessibilityAuthorizer>(),
        std::make_shared<XTestTextTyper>(reader, sleeper), sleeper, systemUptimeClock());
    ChainOrchestrator injector({.strategies = strategies,
                                .overrides = std::make_shared<OrderOverride>(std::nullopt),
                                .reader = user,
                                .authorizer = std::make_shared<SystemAccessibilityAuthorizer>(),
                                .sleeper = sleeper,
                                .report = [this](const InjectionReport& r) { reports.push_back(r); }});
    EXPECT_EQ(injector.inject(text, {}), InjectionOutcome::succeeded());
    EXPECT_TRUE(user->edited);
    EXPECT_EQ(reports, (std::vector<InjectionReport>{{"Zenity", K::keystroke}}));
    EXPECT_EQ(submitted(*zenity), "dictated ✓ word");
}

// Qt started before the accessibility switch was turned on exposes nothing: the typer is paced by
// the window's answers to pings (Qt answers them to the root window itself), never by waiting out
// a timeout per batch.
TEST_F(InjectionDesktopTest, AnUnreadableQtFieldIsPacedByItsPingAnswers) {
    setAccessibilityEnabled(false);
    testing::QtLineEdit edit(*reader, "", 0, /*readable=*/false);
    setAccessibilityEnabled(true);
    ASSERT_TRUE(edit.ready());
    ASSERT_FALSE(reader->focusedField());
    const auto text = mixedText(300, 2);
    Log::Capture capture;
    auto injector = chain();
    EXPECT_TRUE(injector.inject(text, {}).isUndetectable());
    EXPECT_FALSE(capture.contains("did not answer a ping"));
    EXPECT_EQ(edit.submit(), text);
}

// A caret that passes the position it is waited at (a toolkit counting an emoji twice) shows the
// keys before it were handled: no batch waits for a position the caret jumped past.
class CaretInUtf16Units final : public AXFieldReading {
  public:
    explicit CaretInUtf16Units(std::shared_ptr<AXFieldReading> reader) : reader_(std::move(reader)) {}
    std::optional<std::string> focusedValue() override { return reader_->focusedValue(); }
    std::optional<std::string> frontmostBundleID() override { return reader_->frontmostBundleID(); }
    std::optional<FocusedField> focusedField() override {
        auto field = reader_->focusedField();
        if (field && field->caret)
            field->caret = TextOffsets::utf16OffsetOfCodePoint(field->value, *field->caret);
        return field;
    }

  private:
    std::shared_ptr<AXFieldReading> reader_;
};

TEST_F(InjectionDesktopTest, ACaretPastTheAwaitedPositionEndsTheWait) {
    auto zenity = startEntry("");
    const auto text = "😀 " + mixedText(200, 3);
    Log::Capture capture;
    XTestTextTyper typer(std::make_shared<CaretInUtf16Units>(reader), sleeper);
    typer.type(text, {});
    EXPECT_FALSE(capture.contains("caret stopped"));
    EXPECT_FALSE(capture.contains("caret unreadable"));
    EXPECT_EQ(submitted(*zenity), text);
}

// A client that holds the keyboard (as a password prompt does) would get every key, whichever field
// has the focus: nothing is typed or pasted, neither the entry nor the grabbing client gets a key,
// and the verdict says why. Once it has let go, the same chain types into the entry.
TEST_F(InjectionDesktopTest, NothingGoesOutWhileAnotherClientHoldsTheKeyboard) {
    const std::string text = "my secret words";
    auto zenity = startEntry("");
    ChainOrchestrator injector({.strategies = defaultStrategies(reader, sleeper),
                                .overrides = std::make_shared<OrderOverride>(std::nullopt),
                                .reader = reader,
                                .authorizer = std::make_shared<SystemAccessibilityAuthorizer>(),
                                .sleeper = sleeper,
                                .report = [this](const InjectionReport& r) { reports.push_back(r); },
                                .grabCheck = std::make_shared<X11KeyboardGrabCheck>()});
    const auto report =
        std::filesystem::temp_directory_path() / ("tellwick-grabber-" + std::to_string(getpid()));
    std::filesystem::remove(report);
    const auto grabberSaw = [&] { return testing::readFile(report); };
    {
        testing::ChildProcess grabber({TELLWICK_KEYBOARD_GRABBER, report.string()});
        testing::waitUntil([&] { return !grabberSaw().empty(); }, 10s, 20ms);
        ASSERT_EQ(grabberSaw(), "grabbed\n");
        const auto outcome = injector.inject(text, {});
        ASSERT_TRUE(outcome.isFailed());
        EXPECT_EQ(outcome.error()->code, TWXError::Code::injectionFailed);
        EXPECT_EQ(outcome.error()->userMessage,
                  "Another window has taken the keyboard (a password prompt, perhaps), so the text was not "
                  "inserted.");
        EXPECT_TRUE(reports.empty());
        // Had a key gone out, the grabber would have it by the time it answers a round trip.
        shellOutput("xdotool getactivewindow >/dev/null 2>&1");
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(grabberSaw(), "grabbed\n") << "keys reached the grabbing client";
    }
    std::filesystem::remove(report);
    // GTK takes the grab for a focus change: the entry reads again once the grab is gone.
    std::optional<std::string> value;
    testing::waitUntil([&] { return (value = reader->focusedValue()).has_value(); }, 10s, 50ms);
    EXPECT_EQ(value, "");
    EXPECT_EQ(injector.inject(text, {}), InjectionOutcome::succeeded());
    EXPECT_EQ(submitted(*zenity), text);
}

}  // namespace
}  // namespace tellwick
