/*
 * Tests the suggestion panel: where it is placed on the screen, its window flags, how a new show
 * replaces the panel and timer before it, and how each way of closing it behaves, plus the elision
 * of a long mapping line. Through SuggestionController, each test shows a panel and then reads its
 * window flags, child widgets, deletion state and timer behavior while spinning the Qt event loop
 * by hand. Widgets removed with deleteLater are forced out with deleteLaterNow so that QPointer
 * checks can see the deletion. Screenshots go to TELLWICK_SCREENSHOT_DIR.
 */
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QThread>

#include "suggestion/qt/ElidedLabel.h"
#include "suggestion/qt/SuggestionController.h"
#include "suggestion/qt/SuggestionPanel.h"
#include "suggestion/qt/SuggestionView.h"
#include "support/qt/QtTestApplication.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;

// Pending events are processed first so that the grab shows laid-out and painted content.
void saveScreenshot(QWidget& widget, const char* name) {
    QDir().mkpath(QStringLiteral(TELLWICK_SCREENSHOT_DIR));
    QCoreApplication::processEvents();
    ASSERT_TRUE(widget.grab().save(QStringLiteral(TELLWICK_SCREENSHOT_DIR "/") + name));
}

// Delivers the queued DeferredDelete events at once, so that widgets passed to deleteLater are
// destroyed before the next check.
void deleteLaterNow() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Returns null when the panel has no QPushButton with that object name.
QPushButton* button(SuggestionPanel* panel, const char* name) {
    return panel->findChild<QPushButton*>(QString::fromUtf8(name));
}

// Keeps the event loop running, in 5 ms slices, for the whole duration, so timers and posted
// events fire during the wait.
void waitFor(std::chrono::milliseconds duration) {
    QDeadlineTimer deadline(duration.count());
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The expected origins all follow x = left + (width − 360) / 2 and y = bottom − 120 − 104. For
// example, with {0, 27, 1920, 1053}: x = 780, and y = 1080 − 224 = 856.
TEST(SuggestionPanelTest, TheOriginIsCentredAndAHundredAndTwentyAboveTheUsableBottom) {
    struct Case {
        QRect available;
        QPoint origin;
    };
    const QSize panel{360, 104};
    const Case cases[] = {
        {{0, 0, 1280, 800}, {460, 576}},
        {{0, 27, 1920, 1053}, {780, 856}},     // a top bar
        {{1920, 0, 1280, 1024}, {2380, 800}},  // the second of two screens
        {{0, 0, 300, 200}, {-30, -24}},        // smaller than the panel: still centred on it
    };
    for (const auto& c : cases)
        EXPECT_EQ(suggestionPanelOrigin(c.available, panel), c.origin) << c.available.x();
}

TEST(SuggestionPanelTest, ThePanelIsAFloatingToolWindowThatNeverTakesFocus) {
    qtTestApplication();
    SuggestionController controller;
    controller.show("teh", "the", {});
    SuggestionPanel* panel = controller.panel();
    // The controller owns the panel only while it is shown; panel() returns null once it is gone.
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    const auto flags = panel->windowFlags();
    for (const auto flag : {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus})
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    // Tool is a window type, not a single bit, so the type bits are masked out and compared whole.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(panel->size(), QSize(360, 104));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(panel->pos(), suggestionPanelOrigin(area, panel->size()));
    EXPECT_EQ(panel->view()->mappingLine()->text(), "\u201cteh\u201d \u2192 \u201cthe\u201d");
    saveScreenshot(*panel, "suggestion-panel.png");
}

TEST(SuggestionPanelTest, ShowingAnotherReplacesTheFirstAndItsTimer) {
    qtTestApplication();
    // The controller's timeout here is 1000 ms.
    SuggestionController controller(1000ms);
    controller.show("one", "One", {});
    QPointer<SuggestionPanel> first = controller.panel();
    waitFor(600ms);
    controller.show("two", "Two", {});
    QPointer<SuggestionPanel> second = controller.panel();
    // The first panel is hidden at once but only queued for deletion, so the QPointer stays valid
    // until deleteLaterNow.
    EXPECT_FALSE(first->isVisible());
    deleteLaterNow();
    EXPECT_TRUE(first.isNull());
    // Past the first panel's deadline, well before the second's.
    waitFor(600ms);
    ASSERT_FALSE(second.isNull());
    EXPECT_TRUE(second->isVisible());
    // The second panel's own timeout of about 1000 ms clears the controller.
    EXPECT_TRUE(processEventsUntil([&] { return controller.panel() == nullptr; }));
    deleteLaterNow();
    EXPECT_TRUE(second.isNull());
}

TEST(SuggestionPanelTest, EachWayOutRunsTheAddActionOnlyForAdd) {
    qtTestApplication();
    struct Case {
        const char* how;
        int adds;
    };
    const Case cases[] = {{"add", 1}, {"notNow", 0}, {"dismiss", 0}, {"timer", 0}};
    for (const auto& c : cases) {
        // Only the timer case uses a short timeout; the others use 60 s so that the timer cannot
        // fire during the check.
        SuggestionController controller(std::string_view(c.how) == "timer" ? 50ms : 60s);
        int adds = 0;
        bool panelStillThereDuringAdd = false;
        controller.show("Kubernetis", "Kubernetes", [&] {
            ++adds;
            // Records, from inside the add action, whether the controller still holds the panel.
            panelStillThereDuringAdd = controller.panel() != nullptr;
        });
        QPointer<SuggestionPanel> panel = controller.panel();
        const std::string how = c.how;
        if (how == "add") button(panel, "addButton")->click();
        if (how == "notNow") button(panel, "notNowButton")->click();
        if (how == "dismiss") controller.dismiss();
        if (how == "timer") {
            EXPECT_TRUE(processEventsUntil([&] { return controller.panel() == nullptr; }));
        } else {
            EXPECT_EQ(controller.panel(), nullptr) << how;
            // Each way out hides the panel and clears the controller, but deletion is deferred, so
            // the widget exists until deleteLaterNow runs.
            ASSERT_FALSE(panel.isNull()) << "deleted only after the handler returned: " << how;
            EXPECT_FALSE(panel->isVisible()) << how;
        }
        deleteLaterNow();
        EXPECT_TRUE(panel.isNull()) << how;
        EXPECT_EQ(adds, c.adds) << how;
        if (c.adds) {
            EXPECT_TRUE(panelStillThereDuringAdd) << "the add action runs before the panel goes";
        }
        // Calling dismiss with no panel shown must be a no-op, since every way out above has
        // already cleared it.
        controller.dismiss();  // harmless with nothing shown
    }
}

TEST(SuggestionPanelTest, ALongMappingStaysOnOneLineShortenedInTheMiddle) {
    qtTestApplication();
    SuggestionController controller;
    // The phrase contains markup so the test can show that it is shown as text and not rendered.
    const QString phrase =
        QStringLiteral("<b>the quarterly infrastructure reliability review meeting notes</b>");
    const QString canonical = QStringLiteral("Quarterly Infrastructure Reliability Review");
    // The mapping is too wide for the 360-pixel panel, so the label must shorten it.
    controller.show(phrase, canonical, {});
    SuggestionPanel* panel = controller.panel();
    QCoreApplication::processEvents();
    ElidedLabel* line = panel->view()->mappingLine();
    const QString full = QStringLiteral("\u201c%1\u201d \u2192 \u201c%2\u201d").arg(phrase, canonical);
    // fullText and the tooltip keep the complete text; only the displayed text is elided.
    EXPECT_EQ(line->fullText(), full);
    EXPECT_EQ(line->toolTip(), full);
    // An ellipsis (U+2026) must appear, while the quoted start and end survive. This shows the cut
    // is in the middle.
    EXPECT_TRUE(line->text().contains(QChar(0x2026))) << line->text().toStdString();
    EXPECT_TRUE(line->text().startsWith(QStringLiteral("\u201c<b>the")));
    EXPECT_TRUE(line->text().endsWith(QStringLiteral("Review\u201d")));
    // Plain text format is why the literal "<b>" appears in the displayed text.
    EXPECT_EQ(line->textFormat(), Qt::PlainText);
    // At most one and a half line heights, so the label did not wrap to a second line.
    EXPECT_LE(line->height(), line->fontMetrics().height() * 3 / 2);
    EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()), line->width());
    saveScreenshot(*panel, "suggestion-long.png");
}

}  // namespace
}  // namespace tellwick
