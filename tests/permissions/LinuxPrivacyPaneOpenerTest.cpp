#include <gtest/gtest.h>

#include <set>

#include "foundation/BackgroundRunner.h"
#include "foundation/Log.h"
#include "permissions/LinuxPrivacyPaneOpener.h"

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

struct PaneOpenerTest : ::testing::Test {
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    std::shared_ptr<CountingEnabler> enabler = std::make_shared<CountingEnabler>();
    ManualBackgroundRunner runner;
    LinuxPrivacyPaneOpener opener{launcher, enabler, runner, "GNOME"};
};

TEST_F(PaneOpenerTest, EachAnchorLeadsToItsOwnActionOnly) {
    launcher->programs = {"gnome-control-center", "pavucontrol"};
    struct Case {
        std::string anchor;
        std::size_t launches;
        int enables;
    };
    const Case cases[] = {
        {"Privacy_Microphone", 1, 0},
        {"Privacy_ListenEvent", 0, 0},
        {"Privacy_Accessibility", 0, 1},
        {"Privacy_Camera", 0, 0},
        {"", 0, 0},
        {"privacy_microphone", 0, 0},
    };
    for (const auto& c : cases) {
        launcher->launched.clear();
        enabler->calls = 0;
        opener.open(c.anchor);
        runner.runAll();
        EXPECT_EQ(launcher->launched.size(), c.launches) << c.anchor;
        EXPECT_EQ(enabler->calls, c.enables) << c.anchor;
    }
}

TEST_F(PaneOpenerTest, MicrophoneOpensTheDesktopsPanelWithFixedArguments) {
    launcher->programs = {"gnome-control-center", "pavucontrol"};
    opener.open("Privacy_Microphone");
    ASSERT_EQ(launcher->launched.size(), 1u);
    EXPECT_EQ(launcher->launched[0], (std::vector<std::string>{"gnome-control-center", "sound"}));
}

TEST_F(PaneOpenerTest, WithoutSoundSettingsNothingStartsAndTheReasonIsLogged) {
    Log::Capture capture;
    opener.open("Privacy_Microphone");
    EXPECT_TRUE(launcher->launched.empty());
    EXPECT_TRUE(capture.hasLine("app", "No sound settings program is installed"));
}

TEST_F(PaneOpenerTest, AccessibilityIsTurnedOnInTheBackgroundAndAFailureIsLogged) {
    Log::Capture capture;
    enabler->succeeds = false;
    opener.open("Privacy_Accessibility");
    EXPECT_EQ(enabler->calls, 0) << "the bus call must not run on the caller's thread";
    EXPECT_EQ(runner.runAll(), 1u);
    EXPECT_EQ(enabler->calls, 1);
    EXPECT_TRUE(capture.hasLine("app", "Couldn't turn on the accessibility interface"));
}

}  // namespace
}  // namespace tellwick
