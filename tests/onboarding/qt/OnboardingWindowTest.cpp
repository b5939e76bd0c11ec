#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "../OnboardingFakes.h"
#include "foundation/Log.h"
#include "onboarding/qt/OnboardingController.h"
#include "onboarding/qt/OnboardingView.h"
#include "support/qt/QtTestApplication.h"

namespace tellwick {
namespace {

using testing::OnboardingRig;
using testing::SpyRelauncher;

PermissionState with(bool microphone, bool inputMonitoring, bool accessibility) {
    return PermissionState{microphone, inputMonitoring, accessibility};
}

void saveScreenshot(QWidget& widget, const char* name) {
    QDir().mkpath(QStringLiteral(TELLWICK_SCREENSHOT_DIR));
    QCoreApplication::processEvents();
    ASSERT_TRUE(widget.grab().save(QStringLiteral(TELLWICK_SCREENSHOT_DIR "/") + name));
}

// Sent to `widget`; what it leaves unhandled goes on to its parents, as a key press from the
// keyboard does.
void press(QWidget& widget, QKeyCombination keys) {
    QKeyEvent event(QEvent::KeyPress, keys.key(), keys.keyboardModifiers());
    QApplication::sendEvent(&widget, &event);
}

void pressReturn(QWidget& widget) {
    press(widget, QKeyCombination(Qt::Key_Return));
}

struct OnboardingWindowTest : ::testing::Test, WithQtApplication {
    OnboardingRig rig;
    std::shared_ptr<SpyRelauncher> relauncher = std::make_shared<SpyRelauncher>();
    OnboardingController controller{rig.services(), relauncher};

    OnboardingView& window() { return *controller.window(); }
    QPushButton* button(const char* name) {
        return window().findChild<QPushButton*>(QString::fromUtf8(name));
    }
    bool shows(const char* name) {
        auto* w = window().findChild<QWidget*>(QString::fromUtf8(name));
        return w && w->isVisibleTo(&window());
    }
    void present() {
        controller.present();
        rig.settle();
    }
};

TEST_F(OnboardingWindowTest, PresentingAgainBringsTheSameWindowBackAndReadsAtOnce) {
    rig.probe->set(with(true, true, false));
    controller.present();
    ASSERT_NE(controller.window(), nullptr);
    EXPECT_FALSE(window().isVisible()) << "the window waits for its first reading";
    rig.settle();
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(window().windowTitle(), "Welcome to Tellwick");
    EXPECT_EQ(window().width(), 460);
    EXPECT_TRUE(window().isWindow());
    EXPECT_EQ(qobject_cast<QDialog*>(&window()), nullptr);
    OnboardingView* first = controller.window();
    const int readsBefore = rig.probe->reads;

    window().close();
    EXPECT_FALSE(controller.model()->isPolling()) << "closing the window ends the poll";
    rig.main.advance(OnboardingModel::pollInterval * 3);
    rig.settle();
    EXPECT_EQ(rig.probe->reads, readsBefore);

    controller.present();
    EXPECT_EQ(controller.window(), first);
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(controller.model()->isPolling());
    rig.settle();
    EXPECT_EQ(rig.probe->reads, readsBefore + 1) << "read at once, before any tick";
}

TEST_F(OnboardingWindowTest, RowsAndFooterFollowTheNextTick) {
    rig.probe->set(with(true, true, false));
    present();
    EXPECT_FALSE(shows("grantMicrophone"));
    EXPECT_FALSE(shows("grantInputMonitoring"));
    EXPECT_TRUE(shows("grantAccessibility"));
    EXPECT_FALSE(shows("relaunchBanner"));
    EXPECT_EQ(button("finishButton")->text(), "Continue");
    EXPECT_FALSE(button("finishButton")->isDefault());
    saveScreenshot(window(), "onboarding-one-missing.png");

    rig.probe->set(with(true, true, true));
    rig.tick();
    EXPECT_FALSE(shows("grantAccessibility"));
    EXPECT_EQ(button("finishButton")->text(), "Start dictating");
    EXPECT_TRUE(button("finishButton")->isDefault());
    saveScreenshot(window(), "onboarding-all-granted.png");

    // Return means "Start dictating": it ends onboarding.
    pressReturn(window());
    EXPECT_FALSE(window().isVisible());
    EXPECT_FALSE(controller.model()->isPolling());
}

TEST_F(OnboardingWindowTest, BothFooterButtonsStopThePollAndCloseTheWindowOnly) {
    for (const bool all : {false, true}) {
        rig.probe->set(with(true, all, true));
        present();
        ASSERT_TRUE(window().isVisible());
        ASSERT_TRUE(controller.model()->isPolling());
        const int reads = rig.probe->reads;
        button("finishButton")->click();
        EXPECT_FALSE(window().isVisible());
        EXPECT_FALSE(controller.model()->isPolling());
        rig.main.advance(OnboardingModel::pollInterval * 3);
        rig.settle();
        EXPECT_EQ(rig.probe->reads, reads);
        EXPECT_EQ(relauncher->starts, 0);
        EXPECT_TRUE(rig.panes->opened.empty());
    }
}

TEST_F(OnboardingWindowTest, EscapeAndCtrlWCloseTheWindowAsItsCloseButtonDoes) {
    rig.probe->set(with(true, true, false));
    for (const QKeyCombination keys :
         {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::ControlModifier, Qt::Key_W)}) {
        present();
        ASSERT_TRUE(window().isVisible());
        // From the focused "Grant" button, which leaves these keys to its window.
        auto* grant = button("grantAccessibility");
        ASSERT_NE(grant, nullptr);
        press(*grant, keys);
        EXPECT_FALSE(window().isVisible()) << QKeySequence(keys).toString().toStdString();
        EXPECT_FALSE(controller.model()->isPolling()) << "closed as by its close button";
        EXPECT_EQ(relauncher->starts, 0);
    }
    present();
    press(window(), QKeyCombination(Qt::Key_W));
    EXPECT_TRUE(window().isVisible()) << "a plain w closes nothing";
}

TEST_F(OnboardingWindowTest, TheRelaunchBannerTakesReturnAndQuitsOnlyWhenTheNewInstanceStarted) {
    rig.probe->set(with(true, false, true));
    present();
    EXPECT_FALSE(shows("relaunchBanner"));
    rig.probe->set(with(true, true, true));
    rig.tick();
    ASSERT_TRUE(shows("relaunchBanner"));
    EXPECT_TRUE(button("relaunchButton")->isDefault());
    EXPECT_FALSE(button("finishButton")->isDefault()) << "one default action: Relaunch";
    saveScreenshot(window(), "onboarding-banner.png");

    Log::Capture capture;
    relauncher->starts_ok = false;
    pressReturn(window());
    EXPECT_EQ(relauncher->starts, 1);
    EXPECT_EQ(relauncher->quits, 0) << "a failed start leaves this instance running";
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(shows("relaunchError"));
    EXPECT_EQ(
        window().findChild<QLabel*>("relaunchError")->text(),
        "Couldn't start Tellwick again. Quit Tellwick and open it again to finish enabling the hotkey.");
    EXPECT_TRUE(capture.hasLine("app", "Relaunch failed: the new instance did not start"));
    saveScreenshot(window(), "onboarding-relaunch-failed.png");

    relauncher->starts_ok = true;
    button("relaunchButton")->click();
    EXPECT_EQ(relauncher->starts, 2);
    EXPECT_EQ(relauncher->quits, 1);
}

TEST_F(OnboardingWindowTest, GrantButtonsTakeTheLinuxRoutes) {
    rig.probe->set(with(false, false, false));
    present();

    button("grantMicrophone")->click();
    rig.settle();
    EXPECT_EQ(rig.panes->opened, std::vector<std::string>{"Privacy_Microphone"});

    button("grantInputMonitoring")->click();
    auto* explanation = window().findChild<QMessageBox*>("inputMonitoringExplanation");
    ASSERT_NE(explanation, nullptr);
    EXPECT_TRUE(explanation->isVisible());
    EXPECT_EQ(explanation->text(), "There is nothing to grant for Input Monitoring.");
    saveScreenshot(*explanation, "onboarding-input-monitoring.png");
    explanation->button(QMessageBox::Ok)->click();

    // Accessibility changes a desktop-wide switch: only "Turn On" does it.
    for (const bool agree : {false, true}) {
        button("grantAccessibility")->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto* question = window().findChild<QMessageBox*>("accessibilityConfirmation");
        ASSERT_NE(question, nullptr);
        EXPECT_TRUE(question->isVisible());
        if (agree) saveScreenshot(*question, "onboarding-accessibility-question.png");
        QAbstractButton* choice = question->button(QMessageBox::Cancel);
        for (auto* b : question->buttons())
            if (agree && b->text() == "Turn On") choice = b;
        choice->click();
        rig.settle();
        EXPECT_EQ(rig.enabler->calls, agree ? 1 : 0);
    }
}

}  // namespace
}  // namespace tellwick
