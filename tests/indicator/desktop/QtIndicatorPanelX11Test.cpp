// The panel on a real X server (the private session of the desktop tests, whose window manager
// has no compositor): what the offscreen platform cannot show.
#include <gtest/gtest.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "foundation/ManualMainExecutor.h"
#include "indicator/IndicatorController.h"
#include "indicator/qt/QtIndicatorPanel.h"
#include "indicator/qt/QtIndicatorScreens.h"
#include "indicator/qt/X11Desktop.h"
#include "support/qt/QtTestApplication.h"

namespace tellwick {
namespace {

// This is the X connection behind the Qt application. It exists only on the xcb platform, which
// the fixture's base sets up before any test member is built.
xcb_connection_t* connection() {
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// Interns the atom by name with only_if_exists set to 0, so the atom is created if it is missing.
// The call blocks for the reply, which must be released with free.
xcb_atom_t atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(connection(),
                                        xcb_intern_atom(connection(), 0, std::strlen(name), name), nullptr);
    const auto result = reply->atom;
    std::free(reply);
    return result;
}

// This is a base of the fixture, so its constructor runs before the fixture's members: the xcb
// application exists before any widget is made.
struct WithX11Application {
    WithX11Application() { qtTestApplication("xcb"); }
};

class QtIndicatorPanelX11Test : public ::testing::Test, WithX11Application {
  protected:
    // The factory keeps a raw pointer to the panel it hands over. The controller owns the panel,
    // and the tests use the pointer to inspect its window.
    QtIndicatorPanelX11Test() {
        controller = std::make_unique<IndicatorController>(
            [this](IndicatorModel& model) {
                auto owned = std::make_unique<QtIndicatorPanel>(model);
                panel = owned.get();
                return owned;
            },
            std::make_unique<QtIndicatorScreens>(), main);
        // A window of someone else's, which has the keyboard focus.
        other.setWindowTitle("focused");
        other.resize(300, 200);
        other.show();
        // activateWindow only requests focus. The test waits until the focus has actually arrived
        // before it shows the panel.
        other.activateWindow();
    }

    ManualMainExecutor main;
    QtIndicatorPanel* panel = nullptr;
    // Declared after main, so the controller is destroyed before the executor it was given.
    std::unique_ptr<IndicatorController> controller;
    QWidget other;
};

TEST_F(QtIndicatorPanelX11Test, ShownPanelBypassesTheWindowManagerAndLeavesTheFocusWhereItWas) {
    ASSERT_TRUE(X11Desktop::ofApplication().has_value());
    // The panel must not steal focus, so the test first makes sure the other window really holds
    // it.
    ASSERT_TRUE(processEventsUntil([&] { return QApplication::activeWindow() == &other; }));

    controller->show(IndicatorState::recording());
    ASSERT_TRUE(processEventsUntil([&] { return panel->window().isVisible(); }));
    // Running events for up to 200 ms gives the server and the window manager time to settle
    // before the attributes are read.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);

    auto* attributes = xcb_get_window_attributes_reply(
        connection(), xcb_get_window_attributes(connection(), panel->window().winId()), nullptr);
    ASSERT_NE(attributes, nullptr);
    // An override_redirect of 1 means the window manager does not manage the window.
    EXPECT_EQ(attributes->override_redirect, 1);
    EXPECT_EQ(attributes->map_state, XCB_MAP_STATE_VIEWABLE);
    std::free(attributes);

    // Click-through: an empty input shape lets every pointer event reach the window below.
    auto* input = xcb_shape_get_rectangles_reply(
        connection(), xcb_shape_get_rectangles(connection(), panel->window().winId(), XCB_SHAPE_SK_INPUT),
        nullptr);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->rectangles_len, 0);
    std::free(input);

    EXPECT_EQ(QApplication::activeWindow(), &other);
    EXPECT_FALSE(panel->window().isActiveWindow());
    // activeWindowFrame reads the desktop's own idea of the active window, not Qt's, so this
    // checks that the window manager kept its focus too.
    const auto active = X11Desktop::ofApplication()->activeWindowFrame();
    ASSERT_TRUE(active.has_value());
    EXPECT_EQ(active->size(), other.size()) << "the window manager's active window is still the other one";

    const auto area = QGuiApplication::primaryScreen()->availableGeometry();
    // A 480×80 panel is centred and lifted 120 px above the area's bottom. The +1 turns QRect's
    // inclusive center and bottom into exclusive values. For a 1920×1080 area at the origin:
    // 959+1-240 = 720 and 1079+1-120-80 = 880.
    EXPECT_EQ(panel->window().pos(), QPoint(area.center().x() + 1 - 240, area.bottom() + 1 - 120 - 80));

    // What the X server shows there: the masked, opaque pill over the bare root window.
    controller->setTranscript("Shown on X11 without a compositor");
    controller->setLevel(0.4f);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    const auto frame = panel->window().geometry();
    const auto shot =
        QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    ASSERT_TRUE(QDir().mkpath(TELLWICK_SCREENSHOT_DIR));
    EXPECT_TRUE(shot.save(QString(TELLWICK_SCREENSHOT_DIR) + "/indicator-x11-recording.png"));
}

TEST_F(QtIndicatorPanelX11Test, WithoutACompositorTheWindowIsMaskedToThePillAndUnmaskedWithOne) {
    // The mask expectations below hold only in a session without a compositor.
    ASSERT_FALSE(X11Desktop::ofApplication()->compositingManagerRunning()) << "the session has no compositor";
    controller->show(IndicatorState::error("Sign in to dictate"));
    const auto pill = panel->view().pillPath().boundingRect().toAlignedRect();
    EXPECT_FALSE(panel->window().mask().isEmpty());
    // The mask is the pill rounded to whole pixels. Its bounding box may differ from the pill's
    // size by at most one pixel in width, and it must lie inside the aligned pill rectangle.
    EXPECT_LE((panel->window().mask().boundingRect().size() - pill.size()).width(), 1);
    EXPECT_TRUE(pill.contains(panel->window().mask().boundingRect()));

    controller->setTranscript("unused while an error shows");
    controller->show(IndicatorState::recording());
    controller->setTranscript("a longer live transcript than the placeholder");
    EXPECT_EQ(panel->window().mask().boundingRect(), panel->view().pillPath().boundingRect().toAlignedRect())
        << "the mask follows the pill as the text grows";

    // Stand in for a compositing manager by owning its selection.
    QWidget owner;
    // winId forces a native X window so that the widget can own the selection.
    owner.winId();
    const auto selection = atom("_NET_WM_CM_S0");
    xcb_set_selection_owner(connection(), owner.winId(), selection, XCB_CURRENT_TIME);
    xcb_flush(connection());
    ASSERT_TRUE(X11Desktop::ofApplication()->compositingManagerRunning());
    controller->show(IndicatorState::processing());
    // Once a compositor is detected, the next show leaves the window unmasked.
    EXPECT_TRUE(panel->window().mask().isEmpty());
    // Releases the selection so that later tests see no compositor again.
    xcb_set_selection_owner(connection(), XCB_WINDOW_NONE, selection, XCB_CURRENT_TIME);
    xcb_flush(connection());
}

}  // namespace
}  // namespace tellwick
