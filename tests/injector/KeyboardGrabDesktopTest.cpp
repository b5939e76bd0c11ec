// Runs inside tests/desktop/run-in-session: a client takes the keyboard (as a password prompt does)
// while a dictation is on its way into a zenity entry (GTK 3).
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "../support/ChildProcess.h"
#include "../support/Polling.h"
#include "MixedScriptText.h"
#include "ZenityEntry.h"
#include "foundation/Sleeper.h"
#include "injector/ChainOrchestrator.h"
#include "injector/ClipboardPasteStrategy.h"
#include "injector/InjectionErrors.h"
#include "injector/KeystrokeInjector.h"
#include "injector/linux/SystemAXValueReader.h"
#include "injector/linux/SystemAccessibilityAuthorizer.h"
#include "injector/linux/SystemPasteSelection.h"
#include "injector/linux/X11KeyboardGrabCheck.h"
#include "injector/linux/XTestKeyboard.h"
#include "injector/linux/XTestPasteKeyPoster.h"
#include "injector/linux/XTestTextTyper.h"
#include "injector/linux/XTestTypingPlan.h"
#include "text/Unicode.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;
using testing::shellOutput;
using K = InjectionStrategyKind;

const std::string grabMessage =
    "Another window has taken the keyboard (a password prompt, perhaps), so the text was not inserted.";

class FixedOrder final : public StrategyOverrides {
  public:
    explicit FixedOrder(std::vector<K> order) : order_(std::move(order)) {}
    std::optional<std::vector<K>> order(const std::optional<std::string>&) override { return order_; }

  private:
    std::vector<K> order_;
};

// The grabbing client (tests/injector/KeyboardGrabberProgram.cpp) and what it reports.
class Grabber {
  public:
    // With `afterPresses`, it takes the keyboard once that many key presses have gone through.
    explicit Grabber(std::optional<long> afterPresses = std::nullopt)
        : report_(std::filesystem::temp_directory_path() / ("tellwick-grabber-" + std::to_string(getpid()))) {
        std::filesystem::remove(report_);
        std::vector<std::string> argv{TELLWICK_KEYBOARD_GRABBER, report_.string()};
        if (afterPresses) argv.push_back(std::to_string(*afterPresses));
        process_.emplace(argv);
        testing::waitUntil([&] { return !saw().empty(); }, 60s);
    }
    ~Grabber() {
        process_.reset();
        std::filesystem::remove(report_);
    }
    std::string saw() const { return testing::readFile(report_); }
    bool holds() const { return saw().starts_with("grabbed\n"); }

    // Every key press that reached it. A last press of our own goes out after everything else
    // (it reaches the grabbing client only): once it has it, it has had every earlier one.
    std::string pressesReceived() const {
        auto display = X11Display::open();
        if (!display) return "no display";
        const KeyCode marker = XKeysymToKeycode(display->get(), XK_F12);
        XTestFakeKeyEvent(display->get(), marker, True, CurrentTime);
        XTestFakeKeyEvent(display->get(), marker, False, CurrentTime);
        display->syncSucceeded();
        const std::string last = "key " + std::to_string(marker) + "\n";
        testing::waitUntil([&] { return saw().ends_with(last); }, 60s);
        auto received = saw();
        if (received.ends_with(last)) received.resize(received.size() - last.size());
        return received.starts_with("grabbed\n") ? received.substr(8) : "not grabbed: " + received;
    }

  private:
    std::filesystem::path report_;
    std::optional<testing::ChildProcess> process_;
};

class KeyboardGrabDesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            GTEST_SKIP() << "needs the desktop session of tests/desktop/run-in-session";
        }
        shellOutput("busctl --user set-property org.a11y.Bus /org/a11y/bus org.a11y.Status IsEnabled b true");
    }

    ChainOrchestrator chain(std::shared_ptr<InjectionStrategy> strategy) {
        const auto kind = strategy->kind();
        return ChainOrchestrator({.strategies = {std::move(strategy)},
                                  .overrides = std::make_shared<FixedOrder>(std::vector<K>{kind}),
                                  .reader = reader,
                                  .authorizer = std::make_shared<SystemAccessibilityAuthorizer>(),
                                  .sleeper = sleeper,
                                  .grabCheck = std::make_shared<X11KeyboardGrabCheck>()});
    }

    // What the entry holds once the grab is over (GTK gives up the focus for it: the entry reads
    // again once it is back).
    std::optional<std::string> entryAfterTheGrab() {
        std::optional<std::string> value;
        testing::waitUntil([&] { return (value = reader->focusedValue()).has_value(); }, 30s, 50ms);
        return value;
    }

    std::shared_ptr<SystemAXValueReader> reader = std::make_shared<SystemAXValueReader>();
    std::shared_ptr<Sleeper> sleeper = std::make_shared<SystemSleeper>();
};

// The keys of the text in the typer's batches (one change of the keymap each), as the typer plans
// them on this layout.
std::vector<std::size_t> batchSizes(const std::string& text) {
    auto display = X11Display::open();
    if (!display) return {};
    XTestKeyboard keyboard(*display, nullptr);
    const auto plan = XTestTypingPlan::make(
        text, [&](KeySym keysym) { return keyboard.existingKey(keysym); }, keyboard.spareCount());
    std::vector<std::size_t> sizes;
    for (const auto& batch : plan.batches) sizes.push_back(batch.keys.size());
    return sizes;
}

// A client takes the keyboard while the text is typed: once at the first key, once in the middle
// of a batch, once in the last batch. It gets no key press at all, the verdict says why, and the
// entry holds exactly a beginning of the text, with every key typed before the grab.
TEST_F(KeyboardGrabDesktopTest, AGrabPartWayThroughGetsNoKeyAndTheEntryABeginning) {
    const auto text =
        testing::mixedScriptText(240) + " and these plain words come last, in the final batch of keys";
    const auto batches = batchSizes(text);
    ASSERT_GE(batches.size(), 3u) << "the text fits the spare keycodes in fewer batches";
    std::size_t keys = 0;
    for (const auto size : batches) keys += size;
    ASSERT_EQ(keys, unicode::codePoints(text).size());
    const std::size_t middle = batches.size() / 2;
    std::size_t middleStarts = 0;
    for (std::size_t i = 0; i < middle; ++i) middleStarts += batches[i];
    struct Case {
        const char* name;
        std::size_t grabAfter;  // key presses
    };
    const Case cases[] = {
        {"at the first key", 1},
        {"in the middle of a batch", middleStarts + batches[middle] / 2},
        {"in the last batch", keys - batches.back() / 2},
    };
    for (const auto& c : cases) {
        // A later look at the keyboard must follow, or the whole text is in before the grab.
        ASSERT_LT(c.grabAfter + XTestTextTyper::keysPerCheck, keys) << c.name;
        testing::ZenityEntry zenity(*reader, "");
        ASSERT_TRUE(zenity.ready()) << c.name;
        std::optional<Grabber> grabber(std::in_place, static_cast<long>(c.grabAfter));
        ASSERT_EQ(grabber->saw(), "watching\n") << c.name;
        XTestTextTyper::Options options;
        // Under any load: the typer looks again only once the grab it set off is in place.
        options.beforeKeyboardCheck = [&](std::size_t typed) {
            if (typed >= c.grabAfter) testing::waitUntil([&] { return grabber->holds(); }, 60s);
        };
        auto injector = chain(std::make_shared<KeystrokeInjector>(
            reader, std::make_shared<SystemAccessibilityAuthorizer>(),
            std::make_shared<XTestTextTyper>(reader, sleeper, systemUptimeClock(), options), sleeper,
            systemUptimeClock()));
        const auto outcome = injector.inject(text, {});
        ASSERT_TRUE(outcome.isFailed()) << c.name;
        EXPECT_EQ(outcome.error()->userMessage, grabMessage) << c.name;
        EXPECT_EQ(grabber->pressesReceived(), "") << c.name << ": keys reached the grabbing client";
        grabber.reset();

        // "keyboard grabbed by another client after N of M keys"
        const auto& detail = outcome.error()->debugDetail;
        const auto after = detail.find(" after ");
        ASSERT_NE(after, std::string::npos) << detail;
        const std::size_t typed = std::stoul(detail.substr(after + 7));
        EXPECT_GE(typed, c.grabAfter) << c.name;
        EXPECT_LT(typed, keys) << c.name;
        const auto beginning = unicode::toUtf8(unicode::codePoints(text).substr(0, typed));
        std::optional<std::string> value;
        testing::waitUntil([&] { return (value = reader->focusedValue()) == beginning; }, 30s, 50ms);
        EXPECT_EQ(value, beginning) << c.name;
    }
}

// The paste: a client that takes the keyboard after the chain asked, right before the paste key,
// gets no key; nothing is pasted into the entry and the user's clipboard is back.
TEST_F(KeyboardGrabDesktopTest, AGrabBeforeThePasteKeyGetsNoKeyAndTheClipboardComesBack) {
    testing::ZenityEntry zenity(*reader, "");
    ASSERT_TRUE(zenity.ready());
    shellOutput("printf '%s' 'the user copied this' | xclip -selection clipboard >/dev/null 2>&1");
    ASSERT_TRUE(testing::waitUntil(
        [] { return shellOutput("xclip -selection clipboard -o 2>/dev/null") == "the user copied this"; },
        30s));
    std::optional<Grabber> grabber;
    auto poster = std::make_shared<XTestPasteKeyPoster>(sleeper);
    auto injector = chain(std::make_shared<ClipboardPasteStrategy>(
        std::make_shared<SystemPasteSelection>([this] { return reader->frontmostBundleID(); }),
        [&] {
            grabber.emplace();
            return poster->post();
        },
        sleeper, systemUptimeClock(),
        [this](std::chrono::milliseconds within) { return reader->focusedContent(within); }));
    const auto outcome = injector.inject("pasted words", {});
    ASSERT_TRUE(grabber && grabber->holds()) << (grabber ? grabber->saw() : "no grabber");
    ASSERT_TRUE(outcome.isFailed());
    EXPECT_EQ(outcome.error()->userMessage, grabMessage);
    EXPECT_EQ(grabber->pressesReceived(), "") << "keys reached the grabbing client";
    grabber.reset();
    EXPECT_EQ(shellOutput("xclip -selection clipboard -o 2>/dev/null"), "the user copied this");
    EXPECT_EQ(entryAfterTheGrab(), "");
}

}  // namespace
}  // namespace tellwick
