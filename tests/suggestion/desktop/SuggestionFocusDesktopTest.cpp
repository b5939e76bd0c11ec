#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <string>

#include "suggestion/qt/SuggestionController.h"
#include "suggestion/qt/SuggestionPanel.h"
#include "support/ChildProcess.h"
#include "support/qt/QtTestApplication.h"

namespace tellwick {
namespace {

using testing::ChildProcess;
using testing::shellOutput;

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// The process that owns the window holding the keyboard focus, as the X server sees it.
std::string focusedPid() {
    return trimmed(shellOutput("xdotool getwindowfocus getwindowpid 2>/dev/null"));
}
std::string activePid() {
    return trimmed(shellOutput("xdotool getactivewindow getwindowpid 2>/dev/null"));
}

TEST(SuggestionFocusDesktopTest, TheFieldBeingCorrectedKeepsTheKeyboardWhileThePanelShows) {
    qtTestApplication("xcb");
    // A GTK text field nobody here wrote, in front, with the keyboard.
    ChildProcess zenity({"zenity", "--entry", "--title=Correcting", "--text=Type here", "--entry-text="},
                        {"GTK_IM_MODULE=gtk-im-context-simple", "XMODIFIERS=", "NO_AT_BRIDGE=1"});
    const std::string pid = std::to_string(zenity.pid());
    shellOutput("xdotool search --sync --onlyvisible --pid " + pid +
                " windowactivate --sync %@ >/dev/null 2>&1");
    ASSERT_TRUE(processEventsUntil([&] { return focusedPid() == pid && activePid() == pid; }))
        << "zenity never got the focus";

    SuggestionController controller;
    controller.show("teh", "the", {});
    QPointer<SuggestionPanel> panel = controller.panel();
    ASSERT_TRUE(processEventsUntil([&] {
        return panel && panel->windowHandle() && panel->windowHandle()->isExposed();
    })) << "the panel was never mapped";
    // Give the window manager every chance to hand the panel the focus it must not take.
    QDeadlineTimer settle(500);
    while (!settle.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(focusedPid(), pid);
    EXPECT_EQ(activePid(), pid);
    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr);
    QDir().mkpath(QStringLiteral(TELLWICK_SCREENSHOT_DIR));
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(
        QStringLiteral(TELLWICK_SCREENSHOT_DIR "/suggestion-over-field.png")));

    // What the user types still lands in the field.
    shellOutput("xdotool type --delay 30 kept && xdotool key Return");
    const auto typed = zenity.outputAtExit();
    ASSERT_TRUE(typed);
    EXPECT_EQ(trimmed(*typed), "kept");
    EXPECT_TRUE(panel->isVisible()) << "typing elsewhere leaves the panel alone";
}

}  // namespace
}  // namespace tellwick
