/*
 * Checks QtIndicatorPanel both as a window and as the panel an IndicatorController drives. The
 * window flags and attributes keep it frameless, on top, unfocusable and click-through. The
 * controller shows the panel at the bottom centre of the primary screen's usable area, then hides
 * it once time has advanced on a ManualMainExecutor.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "foundation/ManualMainExecutor.h"
#include "indicator/IndicatorPlacement.h"
#include "indicator/qt/QtIndicatorPanel.h"
#include "indicator/qt/QtIndicatorScreens.h"
#include "support/qt/QtTestApplication.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;

TEST(QtIndicatorPanelTest, TheWindowNeverTakesFocusOrClicksAndStaysAboveOthers) {
    qtTestApplication();
    IndicatorModel model;
    QtIndicatorPanel panel(model);
    const auto flags = panel.window().windowFlags();
    for (const auto flag : {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus,
                            Qt::WindowTransparentForInput, Qt::X11BypassWindowManagerHint}) {
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    }
    // The window type is compared through a mask because Tool is a type value, not a single flag
    // bit.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(panel.window().testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(panel.window().testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(panel.size(), (IndicatorSize{480, 80}));
    EXPECT_EQ(panel.view().geometry(), panel.window().rect());
}

TEST(QtIndicatorPanelTest, TheControllerShowsThePanelOnTheScreenAndHidesItAfterwards) {
    qtTestApplication();
    ManualMainExecutor main;
    QtIndicatorPanel* panel = nullptr;
    IndicatorController controller(
        [&](IndicatorModel& model) {
            auto owned = std::make_unique<QtIndicatorPanel>(model);
            panel = owned.get();
            return owned;
        },
        std::make_unique<QtIndicatorScreens>(), main);
    // The factory ran while the controller was built, so the panel exists but is not shown yet.
    EXPECT_FALSE(panel->window().isVisible());

    controller.show(IndicatorState::error("Sign in to dictate"));
    EXPECT_TRUE(panel->window().isVisible());
    const auto area = QGuiApplication::primaryScreen()->availableGeometry();
    // This is the same placement as on X11: a 480×80 panel sitting 120 px above the area's bottom.
    EXPECT_EQ(panel->window().pos(), QPoint(area.center().x() + 1 - 240, area.bottom() + 1 - 120 - 80));
    EXPECT_TRUE(panel->window().mask().isEmpty()) << "off X11 the window stays translucent, unmasked";

    // Advancing the manual clock by 2.5 s runs the error's timed hide at once, with no real
    // waiting.
    main.advance(2500ms);
    EXPECT_FALSE(panel->window().isVisible());
}

}  // namespace
}  // namespace tellwick
