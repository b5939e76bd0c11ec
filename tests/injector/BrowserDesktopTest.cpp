// The insertion chain the application uses, into real browsers: Debian's firefox-esr and chromium
// showing a local page with an <input>, a <textarea> and a contenteditable <div>. What landed is
// read from the page itself (its script reports every input event to a loopback listener), not
// through AT-SPI. Runs inside tests/desktop/run-in-session.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "BrowserPage.h"
#include "BrowserProcess.h"
#include "ClipboardOwnerChanges.h"
#include "InjectorFakes.h"
#include "foundation/Sleeper.h"
#include "injector/ChainOrchestrator.h"
#include "injector/ClipboardPasteStrategy.h"
#include "injector/linux/SystemAXValueReader.h"
#include "injector/linux/SystemAccessibilityAuthorizer.h"
#include "injector/linux/SystemStrategies.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;
using testing::Browser;
using testing::BrowserPage;
using testing::BrowserProcess;
using testing::PageState;
using testing::shellOutput;
using K = InjectionStrategyKind;

// Accents, CJK and an emoji outside the Basic Multilingual Plane, one with a skin tone.
const std::string mixedText = "Grüße aus Zürich — naïve café 你好世界 😀 👍🏽 ✓";
const std::string userClipboard = "copied by the user before dictating ✓";

class BuiltInOrder final : public StrategyOverrides {
  public:
    std::optional<std::vector<K>> order(const std::optional<std::string>&) override { return std::nullopt; }
};

enum class Switch { onBeforeStart, turnedOnWhileRunning };

std::size_t occurrences(const std::string& haystack, const std::string& needle) {
    std::size_t count = 0;
    for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
        ++count;
    return count;
}

// What the indicator shows for an outcome (nothing at all for a landing).
std::string verdictText(const InjectionOutcome& outcome) {
    if (outcome.isSucceeded()) return "landed";
    if (outcome.isUndetectable()) return "Couldn't verify the text landed here.";
    return outcome.error() ? outcome.error()->userMessage : "?";
}

class BrowserDesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            GTEST_SKIP() << "needs the desktop session of tests/desktop/run-in-session";
        }
    }
    void TearDown() override { shellOutput("setxkbmap us"); }

    static void setAccessibilityEnabled(bool on) {
        shellOutput(std::string("busctl --user set-property org.a11y.Bus /org/a11y/bus org.a11y.Status "
                                "IsEnabled b ") +
                    (on ? "true" : "false"));
    }

    // The user's clipboard, held by another client (xclip) that answers once it owns it.
    static void ownClipboard(const std::string& content) {
        shellOutput("printf '%s' '" + content + "' | xclip -selection clipboard -i >/dev/null 2>&1");
        const auto deadline = std::chrono::steady_clock::now() + testing::readinessTimeout;
        while (shellOutput("xclip -selection clipboard -o 2>/dev/null") != content) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "xclip never served the clipboard";
            std::this_thread::sleep_for(20ms);
        }
    }

    static void screenshot(const std::string& name) {
        const std::filesystem::path dir = TELLWICK_SCREENSHOT_DIR;
        std::filesystem::create_directories(dir);
        shellOutput("import -window root '" + (dir / (name + ".png")).string() + "' 2>/dev/null");
    }

    // Starts the browser on the page, then dictates the text into each field in turn through the
    // chain the application wires, and checks everything the user would see.
    void dictateIntoEveryField(Browser kind, Switch accessibility, const std::string& layout) {
        shellOutput("setxkbmap " + layout);
        setAccessibilityEnabled(accessibility == Switch::onBeforeStart);
        BrowserPage page;
        BrowserProcess browser(kind, page.url());
        ASSERT_TRUE(browser.activate()) << "no window of " << browser.appID();
        const std::string run = std::string("browser-") + testing::browserName(kind) +
                                (accessibility == Switch::onBeforeStart ? "-switch-on" : "-switch-on-later");
        const K expectedKind = kind == Browser::chromium ? K::clipboardPaste : K::keystroke;

        bool first = true;
        for (const std::string field : BrowserPage::fieldNames) {
            SCOPED_TRACE(run + " " + field + " " + layout);
            ASSERT_TRUE(page.focusEmpty(field)) << "the page never reported " << field << " focused";
            // A person speaks a moment after the window came up.
            if (first) std::this_thread::sleep_for(1s);
            first = false;
            // A user who grants access with the browser already open.
            if (accessibility == Switch::turnedOnWhileRunning) setAccessibilityEnabled(true);
            ASSERT_NO_FATAL_FAILURE(ownClipboard(userClipboard));

            reports.clear();
            const auto outcome = chain.inject(mixedText, {});

            page.waitFor([&](const PageState& s) { return s.fields.at(field) == mixedText; },
                         testing::readinessTimeout);
            EXPECT_TRUE(page.showBanner(std::string(testing::browserName(kind)) + " " + field + ": " +
                                        verdictText(outcome)));
            screenshot(run + "-" + field);

            // Read after the screenshot: a late second insertion would show by now.
            const auto state = page.state();
            EXPECT_EQ(state.fields.at(field), mixedText);
            std::size_t landed = 0;
            for (const auto& [name, text] : state.fields) {
                landed += occurrences(text, mixedText);
                EXPECT_EQ(occurrences(text, userClipboard), 0u)
                    << "the user's clipboard was pasted into " << name;
            }
            EXPECT_EQ(landed, 1u) << "the text landed " << landed << " times";
            EXPECT_EQ(shellOutput("xclip -selection clipboard -o"), userClipboard);

            // Readable: "landed". A browser that started before the switch may keep its page to
            // itself; then the truth is "couldn't verify", never "couldn't insert".
            if (accessibility == Switch::onBeforeStart) {
                EXPECT_EQ(outcome, InjectionOutcome::succeeded());
            } else {
                EXPECT_TRUE(outcome.isSucceeded() ||
                            outcome == InjectionOutcome::undetectable(browser.appID()))
                    << verdictText(outcome);
            }
            EXPECT_EQ(reports, (std::vector<InjectionReport>{{browser.appID(), expectedKind}}));
        }
    }

    // The chain the application wires, with its built-in order, reading the field back after
    // `settleDelay`.
    ChainOrchestrator::Options chainOptions(std::chrono::milliseconds settleDelay) {
        return {.strategies = defaultStrategies(reader, sleeper),
                .overrides = std::make_shared<BuiltInOrder>(),
                .reader = reader,
                .authorizer = std::make_shared<SystemAccessibilityAuthorizer>(),
                .sleeper = sleeper,
                .report = [this](const InjectionReport& r) { reports.push_back(r); },
                .landing = {.settleDelay = settleDelay}};
    }

    std::shared_ptr<SystemAXValueReader> reader = std::make_shared<SystemAXValueReader>();
    std::shared_ptr<Sleeper> sleeper = std::make_shared<SystemSleeper>();
    // What the chain reported for the last dictation.
    std::vector<InjectionReport> reports;
    // One for the whole test, as the application keeps one: the user's clipboard, put back, is
    // served by its pasteboard.
    ChainOrchestrator chain{chainOptions(200ms)};
};

// A page whose paste listener calls preventDefault(): the paste changes nothing, so the user's
// clipboard comes back once the bound of about 2 s has passed (a look at the page's field takes
// long on Chromium, and used to stretch the bound to half a minute), the field is seen unchanged,
// and the text is typed instead, exactly once.
TEST_F(BrowserDesktopTest, APasteTheChromiumPageRefusesIsTypedOnceAndTheClipboardComesBackInTime) {
    setAccessibilityEnabled(true);
    BrowserPage page;
    BrowserProcess browser(Browser::chromium, page.url());
    ASSERT_TRUE(browser.activate()) << "no window of " << browser.appID();
    ASSERT_TRUE(page.focusEmpty(BrowserPage::refusingField)) << "the page never reported its field focused";
    std::this_thread::sleep_for(1s);  // a person speaks a moment after the window came up
    testing::ClipboardOwnerChanges owners;
    ASSERT_NO_FATAL_FAILURE(ownClipboard(userClipboard));
    owners.since();

    const auto outcome = chain.inject(mixedText, {});
    const auto owned = owners.since();  // ours with the text, then the user's put back
    page.waitFor([&](const PageState& s) { return s.fields.at(BrowserPage::refusingField) == mixedText; },
                 testing::readinessTimeout);
    EXPECT_TRUE(page.showBanner("chromium refusing: " + verdictText(outcome)));
    screenshot("browser-chromium-refusing");

    const auto state = page.state();
    EXPECT_EQ(state.fields.at(BrowserPage::refusingField), mixedText);
    std::size_t landed = 0;
    for (const auto& [name, text] : state.fields) {
        landed += occurrences(text, mixedText);
        EXPECT_EQ(occurrences(text, userClipboard), 0u) << "the user's clipboard was pasted into " << name;
    }
    EXPECT_EQ(landed, 1u) << "the text landed " << landed << " times";
    EXPECT_EQ(shellOutput("xclip -selection clipboard -o"), userClipboard);
    EXPECT_EQ(outcome, InjectionOutcome::succeeded()) << verdictText(outcome);
    EXPECT_EQ(reports, (std::vector<InjectionReport>{{browser.appID(), K::keystroke}}));
    ASSERT_GE(owned.size(), 2u) << "the clipboard never changed hands twice";
    // The bound, and one look at the field that may have begun just before it ran out.
    const auto bound = ClipboardPasteStrategy::Options{}.restoreTimeout + 1500ms;
    const std::chrono::milliseconds restoredAfter(owned[1] - owned[0]);
    EXPECT_LE(restoredAfter, bound) << "the user's clipboard came back " << restoredAfter.count()
                                    << " ms later";
}

// The user types on 0.3 s after the paste showed in the field, before the chain has read the field
// back (on a busy machine its verdict comes a second or more after the text; here a settle delay
// of a second stands in for that): the paste's own look that saw the text is the landing.
TEST_F(BrowserDesktopTest, AnEditRightAfterAChromiumPasteKeepsTheLanding) {
    setAccessibilityEnabled(true);
    BrowserPage page;
    BrowserProcess browser(Browser::chromium, page.url());
    ASSERT_TRUE(browser.activate()) << "no window of " << browser.appID();
    ASSERT_TRUE(page.focusEmpty("input")) << "the page never reported its input focused";
    std::this_thread::sleep_for(1s);
    ASSERT_NO_FATAL_FAILURE(ownClipboard(userClipboard));

    ChainOrchestrator busyChain(chainOptions(1s));
    auto outcome = std::async(std::launch::async, [&] { return busyChain.inject(mixedText, {}); });
    ASSERT_TRUE(page.waitFor([&](const PageState& s) { return s.fields.at("input") == mixedText; }, 10s))
        << "the paste never showed";
    std::this_thread::sleep_for(300ms);
    shellOutput("xdotool type --delay 0 '!'");
    EXPECT_TRUE(
        page.waitFor([&](const PageState& s) { return s.fields.at("input") == mixedText + "!"; }, 5s));

    EXPECT_EQ(outcome.get(), InjectionOutcome::succeeded());
    EXPECT_EQ(reports, (std::vector<InjectionReport>{{browser.appID(), K::clipboardPaste}}));
    EXPECT_EQ(shellOutput("xclip -selection clipboard -o"), userClipboard);
}

// A rich editor (paragraphs, bold text, a link) keeps its text in child objects, so what landed
// there cannot be verified; but a change in it can be seen, and the paste is over when it shows.
TEST_F(BrowserDesktopTest, ARichEditorInChromiumTakesThePasteAndGetsTheClipboardBack) {
    setAccessibilityEnabled(true);
    BrowserPage page;
    BrowserProcess browser(Browser::chromium, page.url());
    ASSERT_TRUE(browser.activate()) << "no window of " << browser.appID();
    ASSERT_TRUE(page.focusEmpty("rich")) << "the page never reported its rich editor focused";
    std::this_thread::sleep_for(1s);  // a person speaks a moment after the window came up
    ASSERT_NO_FATAL_FAILURE(ownClipboard(userClipboard));

    // Each look gives the page a second to answer, which a busy machine may need several of.
    const auto readContent = [&](const std::function<bool(const FieldContent&)>& holds) {
        std::optional<FieldContent> content;
        testing::waitUntil(
            [&] {
                content = reader->focusedContent(std::chrono::milliseconds(1000));
                return content && holds(*content);
            },
            testing::readinessTimeout);
        return content;
    };
    const auto before = readContent([](const FieldContent&) { return true; });
    ASSERT_TRUE(before.has_value()) << "the rich editor's content could not be read";
    EXPECT_NE(before->shown.find("the notes"), std::string::npos)
        << "the link's text is missing: " << before->shown;
    EXPECT_EQ(before->value, std::nullopt);
    EXPECT_EQ(reader->focusedValue(), std::nullopt) << "a rich editor's text cannot be verified";

    const auto outcome = chain.inject(mixedText, {});
    page.waitFor([&](const PageState& s) { return occurrences(s.rich, mixedText) > 0; },
                 testing::readinessTimeout);
    EXPECT_TRUE(page.showBanner("chromium rich: " + verdictText(outcome)));
    screenshot("browser-chromium-rich");

    const auto state = page.state();
    EXPECT_EQ(occurrences(state.rich, mixedText), 1u) << state.rich;
    EXPECT_EQ(occurrences(state.rich, userClipboard), 0u) << state.rich;
    EXPECT_NE(state.rich.find("Dear team, thanks for the notes."), std::string::npos) << state.rich;
    EXPECT_EQ(shellOutput("xclip -selection clipboard -o"), userClipboard);
    EXPECT_EQ(outcome, InjectionOutcome::undetectable(browser.appID()));
    EXPECT_EQ(reports, (std::vector<InjectionReport>{{browser.appID(), K::clipboardPaste}}));
    // The accessible text can follow the page's own a while later.
    const auto after = readContent([&](const FieldContent& c) { return c.shown != before->shown; });
    ASSERT_TRUE(after.has_value());
    EXPECT_NE(after->shown, before->shown);
    EXPECT_NE(after->shown.find("你好世界"), std::string::npos) << after->shown;
}

TEST_F(BrowserDesktopTest, FirefoxWithTheSwitchOnBeforeItStarts) {
    dictateIntoEveryField(Browser::firefox, Switch::onBeforeStart, "us");
}

TEST_F(BrowserDesktopTest, FirefoxWithTheSwitchTurnedOnWhileItRuns) {
    dictateIntoEveryField(Browser::firefox, Switch::turnedOnWhileRunning, "de");
}

TEST_F(BrowserDesktopTest, ChromiumWithTheSwitchOnBeforeItStarts) {
    dictateIntoEveryField(Browser::chromium, Switch::onBeforeStart, "de");
}

TEST_F(BrowserDesktopTest, ChromiumWithTheSwitchTurnedOnWhileItRuns) {
    dictateIntoEveryField(Browser::chromium, Switch::turnedOnWhileRunning, "us");
}

}  // namespace
}  // namespace tellwick
