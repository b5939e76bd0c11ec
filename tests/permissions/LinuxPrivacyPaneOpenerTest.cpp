#include <gtest/gtest.h>

#include <set>

#include "foundation/BackgroundRunner.h"
#include "foundation/Log.h"
#include "foundation/ManualMainExecutor.h"
#include "permissions/linux/LinuxPrivacyPaneOpener.h"
#include "support/Settle.h"

namespace tellwick {
namespace {

class RecordingLauncher final : public ProgramLauncher {
  public:
    bool installed(std::string_view program) override { return programs.count(std::string(program)) > 0; }
    bool launch(const std::vector<std::string>& argv) override {
        launched.push_back(argv);
        return starts;
    }
    std::set<std::string> programs;
    std::vector<std::vector<std::string>> launched;
    bool starts = true;
};

class CountingEnabler final : public AccessibilityEnabler {
  public:
    bool enable() override {
        ++calls;
        return succeeds;
    }
    int calls = 0;
    bool succeeds = true;
};

// Records which box was shown and keeps its answer for the test to give.
class ScriptedPrompts final : public PermissionPrompts {
  public:
    void askToTurnOnAccessibility(std::function<void(bool)> answer) override {
        shown.push_back("question");
        pendingAnswer = std::move(answer);
    }
    void explainInputMonitoring(std::function<void()> closed) override {
        shown.push_back("input monitoring");
        pendingClose = std::move(closed);
    }
    void explainNoSoundSettings(std::function<void()> closed) override {
        shown.push_back("no sound settings");
        pendingClose = std::move(closed);
    }
    std::vector<std::string> shown;
    std::function<void(bool)> pendingAnswer;
    std::function<void()> pendingClose;
};

struct PaneOpenerTest : ::testing::Test {
    void settle() { testing::settle(runner, main); }
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    std::shared_ptr<CountingEnabler> enabler = std::make_shared<CountingEnabler>();
    std::shared_ptr<ScriptedPrompts> prompts = std::make_shared<ScriptedPrompts>();
    ManualBackgroundRunner runner;
    ManualMainExecutor main;
    int finished = 0;
    LinuxPrivacyPaneOpener opener{
        {launcher, enabler, prompts, runner, main}, "GNOME", [this] { ++finished; }};
};

TEST_F(PaneOpenerTest, EachAnchorLeadsToItsOwnActionOnly) {
    launcher->programs = {"gnome-control-center", "pavucontrol"};
    struct Case {
        std::string anchor;
        std::size_t launches;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"Privacy_Microphone", 1, {}},
        {"Privacy_ListenEvent", 0, {"input monitoring"}},
        {"Privacy_Accessibility", 0, {"question"}},
        {"Privacy_Camera", 0, {}},
        {"", 0, {}},
        {"privacy_microphone", 0, {}},
    };
    for (const auto& c : cases) {
        launcher->launched.clear();
        prompts->shown.clear();
        opener.open(c.anchor);
        settle();
        EXPECT_EQ(launcher->launched.size(), c.launches) << c.anchor;
        EXPECT_EQ(prompts->shown, c.shown) << c.anchor;
        EXPECT_EQ(enabler->calls, 0) << c.anchor << ": nothing is turned on without an answer";
    }
}

TEST_F(PaneOpenerTest, MicrophoneOpensTheDesktopsPanelWithFixedArguments) {
    launcher->programs = {"gnome-control-center", "pavucontrol"};
    opener.open("Privacy_Microphone");
    ASSERT_EQ(launcher->launched.size(), 1u);
    EXPECT_EQ(launcher->launched[0], (std::vector<std::string>{"gnome-control-center", "sound"}));
    EXPECT_EQ(finished, 1);
}

TEST_F(PaneOpenerTest, WithoutSoundSettingsABoxSaysSoAndItsCloseRefreshes) {
    Log::Capture capture;
    opener.open("Privacy_Microphone");
    EXPECT_TRUE(launcher->launched.empty());
    EXPECT_EQ(prompts->shown, std::vector<std::string>{"no sound settings"});
    EXPECT_TRUE(capture.hasLine("app", "No sound settings program is installed"));
    EXPECT_EQ(finished, 0);
    prompts->pendingClose();
    EXPECT_EQ(finished, 1);
}

TEST_F(PaneOpenerTest, AccessibilityIsTurnedOnOnlyAfterTheUserAgreedAndOffTheMainThread) {
    opener.open("Privacy_Accessibility");
    prompts->pendingAnswer(false);
    settle();
    EXPECT_EQ(enabler->calls, 0);
    EXPECT_EQ(finished, 0);

    Log::Capture capture;
    enabler->succeeds = false;
    opener.open("Privacy_Accessibility");
    prompts->pendingAnswer(true);
    EXPECT_EQ(enabler->calls, 0) << "the bus call must not run on the caller's thread";
    EXPECT_EQ(runner.runAll(), 1u);
    EXPECT_EQ(enabler->calls, 1);
    EXPECT_EQ(finished, 0) << "the rows read again once the switch has turned";
    main.runPending();
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(capture.hasLine("app", "Couldn't turn on the accessibility interface"));
}

TEST_F(PaneOpenerTest, AnAnswerArrivingAfterTheOpenerIsGoneDoesNothing) {
    auto gone = std::make_unique<LinuxPrivacyPaneOpener>(
        LinuxPrivacyPaneOpener::Services{launcher, enabler, prompts, runner, main}, "GNOME",
        [this] { ++finished; });
    gone->open("Privacy_Accessibility");
    gone.reset();
    prompts->pendingAnswer(true);
    settle();
    EXPECT_EQ(enabler->calls, 0);
    EXPECT_EQ(finished, 0);
}

}  // namespace
}  // namespace tellwick
