// Runs inside tests/desktop/run-in-session. The verdict on a text that did land, through the real
// typing and paste techniques into a zenity entry: the entry paused (SIGSTOP) for longer than the
// landing watch's stillness bound once the input has gone out, or the user typing on 0.3 s after
// the text shows, before any look at the field.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "../support/Polling.h"
#include "InjectorFakes.h"
#include "ZenityEntry.h"
#include "foundation/Sleeper.h"
#include "injector/ChainOrchestrator.h"
#include "injector/ClipboardPasteStrategy.h"
#include "injector/KeystrokeInjector.h"
#include "injector/linux/SystemAXValueReader.h"
#include "injector/linux/SystemAccessibilityAuthorizer.h"
#include "injector/linux/SystemPasteSelection.h"
#include "injector/linux/X11ActiveWindow.h"
#include "injector/linux/X11InputCatchUp.h"
#include "injector/linux/XTestPasteKeyPoster.h"
#include "injector/linux/XTestTextTyper.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;
using testing::shellOutput;
using K = InjectionStrategyKind;

class Only final : public StrategyOverrides {
  public:
    explicit Only(K kind) : kind_(kind) {}
    std::optional<std::vector<K>> order(const std::optional<std::string>&) override {
        return std::vector<K>{kind_, K::fail};
    }

  private:
    K kind_;
};

// The real typer, with something done right before it types and right after.
class TypingAround final : public TextTyping {
  public:
    TypingAround(std::shared_ptr<TextTyping> typer, std::function<void()> before, std::function<void()> after)
        : typer_(std::move(typer)), before_(std::move(before)), after_(std::move(after)) {}
    TypingOutcome type(std::string_view text, std::stop_token stop) override {
        if (before_) before_();
        auto outcome = typer_->type(text, stop);
        if (after_) after_();
        return outcome;
    }

  private:
    std::shared_ptr<TextTyping> typer_;
    std::function<void()> before_;
    std::function<void()> after_;
};

// Pauses a process at once and lets it go on `duration` later (at the latest when this ends).
class Pause {
  public:
    Pause(pid_t pid, std::chrono::milliseconds duration) {
        kill(pid, SIGSTOP);
        thread_ = std::jthread([pid, duration] {
            std::this_thread::sleep_for(duration);
            kill(pid, SIGCONT);
        });
    }

  private:
    std::jthread thread_;
};

enum class Path { typing, paste };
enum class Meanwhile { paused, userTypesOn };

class LandingVerdictDesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            GTEST_SKIP() << "needs the desktop session of tests/desktop/run-in-session";
        }
        // As the user's grant does.
        shellOutput("busctl --user set-property org.a11y.Bus /org/a11y/bus org.a11y.Status IsEnabled b true");
    }

    // Until the active window has handled every key sent to it so far: what was typed shows.
    static void waitUntilCaughtUp() {
        X11InputCatchUp windows;
        const auto check = windows.ask();
        ASSERT_TRUE(check) << "the entry answers no ping";
        ASSERT_TRUE(testing::waitUntil([&] { return check->caughtUp(); }, 60s)) << "the entry never answered";
    }

    // What the user does once the input has gone out, before any look at the field.
    std::function<void()> meanwhile(Meanwhile what) {
        if (what == Meanwhile::userTypesOn) {
            return [] {
                waitUntilCaughtUp();
                std::this_thread::sleep_for(300ms);
                shellOutput("xdotool type ' Z'");
                waitUntilCaughtUp();
            };
        }
        return [this] {
            auto display = X11Display::open();
            ASSERT_TRUE(display);
            const auto active = X11ActiveWindow::query(*display);
            ASSERT_TRUE(active && active->pid);
            // Well past the stillness bound (1 s), and longer than a read waits for a window that
            // answers nothing (5 s at most): the field reads as nothing meanwhile.
            pause.emplace(*active->pid, 7000ms);
        };
    }

    // The chain with the one technique, `meanwhile` done when its input has gone out: typing, the
    // entry is paused before the first key and the user types on after the last; pasting, both come
    // at the first look at the field after the key, which the paste makes only once our answer to the
    // entry's request for the text is out (the entry has pasted by the time it answers a ping).
    ChainOrchestrator chain(Path path, Meanwhile what) {
        std::shared_ptr<InjectionStrategy> strategy;
        if (path == Path::typing) {
            auto typer = std::make_shared<XTestTextTyper>(reader, sleeper);
            auto around = what == Meanwhile::paused
                              ? std::make_shared<TypingAround>(typer, meanwhile(what), nullptr)
                              : std::make_shared<TypingAround>(typer, nullptr, meanwhile(what));
            strategy =
                std::make_shared<KeystrokeInjector>(reader, std::make_shared<SystemAccessibilityAuthorizer>(),
                                                    around, sleeper, systemUptimeClock());
        } else {
            auto keyPoster = std::make_shared<XTestPasteKeyPoster>(sleeper);
            auto pasted = std::make_shared<bool>(false);
            strategy = std::make_shared<ClipboardPasteStrategy>(
                clipboard,
                [keyPoster, pasted] {
                    *pasted = keyPoster->post();
                    return *pasted;
                },
                sleeper, systemUptimeClock(),
                // The look before the key is no look at the paste.
                [this, pasted, first = meanwhile(what)](std::chrono::milliseconds within) mutable {
                    if (*pasted && first) std::exchange(first, nullptr)();
                    return reader->focusedContent(within);
                });
        }
        return ChainOrchestrator({.strategies = {strategy},
                                  .overrides = std::make_shared<Only>(strategy->kind()),
                                  .reader = reader,
                                  .authorizer = std::make_shared<SystemAccessibilityAuthorizer>(),
                                  .sleeper = sleeper,
                                  .landing = {.settleDelay = 200ms},
                                  .catchUp = std::make_shared<X11InputCatchUp>()});
    }

    std::shared_ptr<SystemAXValueReader> reader = std::make_shared<SystemAXValueReader>();
    std::shared_ptr<Sleeper> sleeper = std::make_shared<SystemSleeper>();
    std::shared_ptr<SystemPasteSelection> clipboard =
        std::make_shared<SystemPasteSelection>([reader = reader] { return reader->frontmostBundleID(); });
    std::optional<Pause> pause;
};

TEST_F(LandingVerdictDesktopTest, ATextThatLandedIsNoFailureWhateverHappensMeanwhile) {
    struct Case {
        const char* name;
        Path path;
        Meanwhile what;
        std::string fieldAfter;
    };
    std::string text;
    while (text.size() < 300) text += "slow target words ";
    text.pop_back();
    const Case cases[] = {
        {"typing, the entry paused 7 s", Path::typing, Meanwhile::paused, text},
        {"paste, the entry paused 7 s", Path::paste, Meanwhile::paused, text},
        {"typing, the user types on 0.3 s after the text shows", Path::typing, Meanwhile::userTypesOn,
         text + " Z"},
        {"paste, the user types on 0.3 s after the text shows", Path::paste, Meanwhile::userTypesOn,
         text + " Z"},
    };
    for (const auto& c : cases) {
        testing::ZenityEntry zenity(*reader, "");
        ASSERT_TRUE(zenity.ready()) << c.name;
        auto injector = chain(c.path, c.what);
        EXPECT_EQ(injector.inject(text, {}), InjectionOutcome::succeeded()) << c.name;
        pause.reset();  // resumed
        EXPECT_EQ(zenity.submit(), c.fieldAfter) << c.name;
    }
}

}  // namespace
}  // namespace tellwick
