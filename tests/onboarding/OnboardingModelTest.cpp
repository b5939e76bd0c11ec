#include <gtest/gtest.h>

#include "OnboardingFakes.h"
#include "onboarding/OnboardingModel.h"

namespace tellwick {
namespace {

using testing::OnboardingRig;

PermissionState with(bool microphone, bool inputMonitoring, bool accessibility) {
    return PermissionState{microphone, inputMonitoring, accessibility};
}

TEST(OnboardingModelTest, TheBannerNeedsInputMonitoringMissingAtOpenAndGrantedNow) {
    struct Case {
        bool atOpen;
        bool later;
        bool banner;
    };
    const Case cases[] = {
        {false, true, true}, {true, true, false}, {false, false, false}, {true, false, false}};
    for (const auto& c : cases) {
        OnboardingRig rig;
        rig.probe->set(with(true, c.atOpen, true));
        auto model = OnboardingModel::create(rig.services(), {}, {});
        EXPECT_FALSE(model->state().get()) << "nothing is known before the first reading arrives";
        rig.settle();
        EXPECT_EQ(model->inputMonitoringMissingAtOpen(), !c.atOpen);
        EXPECT_FALSE(model->showsRelaunchBanner());
        rig.probe->set(with(true, c.later, true));
        model->startPolling();
        rig.tick();
        EXPECT_EQ(model->state().get()->inputMonitoring, c.later);
        EXPECT_EQ(model->inputMonitoringMissingAtOpen(), !c.atOpen) << "fixed at the first reading";
        EXPECT_EQ(model->showsRelaunchBanner(), c.banner) << c.atOpen << " then " << c.later;
    }
}

TEST(OnboardingModelTest, PollingReadsAtOnceThenOnEveryTickUntilStopped) {
    OnboardingRig rig;
    auto model = OnboardingModel::create(rig.services(), {}, {});
    rig.settle();
    ASSERT_EQ(rig.probe->reads, 1);

    model->startPolling();
    rig.settle();
    EXPECT_EQ(rig.probe->reads, 2) << "startPolling reads without waiting for a tick";
    rig.probe->set(with(true, true, false));
    rig.tick();
    EXPECT_EQ(rig.probe->reads, 3);
    EXPECT_EQ(model->state().get(), with(true, true, false));
    rig.tick();
    EXPECT_EQ(rig.probe->reads, 4);

    // Restarting replaces the timer instead of adding a second one.
    model->startPolling();
    rig.settle();
    EXPECT_EQ(rig.probe->reads, 5);
    rig.tick();
    EXPECT_EQ(rig.probe->reads, 6);

    model->stopPolling();
    EXPECT_FALSE(model->isPolling());
    rig.main.advance(OnboardingModel::pollInterval * 5);
    rig.settle();
    EXPECT_EQ(rig.probe->reads, 6);
}

TEST(OnboardingModelTest, RequestsMadeDuringAReadGetOneFreshReadAfterIt) {
    OnboardingRig rig;
    auto model = OnboardingModel::create(rig.services(), {}, {});
    model->refresh();
    model->refresh();
    model->refresh();
    rig.settle();
    EXPECT_EQ(rig.probe->reads, 2);
}

TEST(OnboardingModelTest, GrantActionsOpenTheSoundSettingsOrTurnOnAccessibilityThenRead) {
    OnboardingRig rig;
    auto model = OnboardingModel::create(rig.services(), {}, {});
    rig.settle();

    model->requestMicrophone();
    rig.settle();
    EXPECT_EQ(rig.panes->opened, std::vector<std::string>{"Privacy_Microphone"});
    EXPECT_EQ(rig.probe->reads, 2);

    rig.probe->set(with(false, false, true));
    model->requestAccessibility();
    EXPECT_EQ(rig.enabler->calls, 0) << "the bus call waits for the background runner";
    rig.settle();
    EXPECT_EQ(rig.enabler->calls, 1);
    EXPECT_EQ(rig.probe->reads, 3);
    EXPECT_TRUE(model->state().get()->accessibility);
}

TEST(OnboardingModelTest, AReadingThatArrivesAfterTheModelIsGoneIsDropped) {
    OnboardingRig rig;
    int notified = 0;
    {
        auto model = OnboardingModel::create(rig.services(), {}, {});
        model->startPolling();
        auto subscription = model->state().subscribe([&](const auto&) { ++notified; });
        rig.runner.runAll();
    }
    rig.main.advance(OnboardingModel::pollInterval * 3);
    rig.settle();
    EXPECT_EQ(rig.probe->reads, 1) << "the poll ended with the model";
    EXPECT_EQ(notified, 0);
}

}  // namespace
}  // namespace tellwick
