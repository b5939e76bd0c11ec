#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QShortcut>
#include <QTest>
#include <vector>

#include "app/AppMenu.h"
#include "app/qt/MenuShortcuts.h"
#include "app/qt/QtWindowPresenter.h"
#include "support/qt/QtTestApplication.h"

namespace tellwick {
namespace {

// The keys the tray menu shows work in every window of the application, also while a text field
// there has the keyboard, and send the same commands as the menu's rows.
struct MenuShortcutsTest : WithQtApplication, ::testing::Test {
    std::vector<MenuAction> sent;
    const std::vector<MenuItem> items = appMenuItems(AuthCoordinator::State::signedOut());
    std::function<void(MenuAction)> record = [this](MenuAction action) { sent.push_back(action); };
    QtWindowPresenter windows{{
        [] { return std::make_unique<QLineEdit>(); },
        [] { return std::make_unique<QLineEdit>(); },
        {},
        [this](QWidget& window) { addMenuShortcuts(window, items, record); },
    }};

    // Presses the keys in the window's focused field, as the keyboard would.
    void press(QWidget* window, Qt::Key key) {
        ASSERT_TRUE(processEventsUntil([window] { return window->isActiveWindow(); }));
        QWidget* field = window->findChild<QLineEdit*>();
        field->setFocus();
        QTest::keyClick(field, key, Qt::ControlModifier);
    }
};

TEST_F(MenuShortcutsTest, CtrlCommaAndCtrlQWorkInTheSignInAndSettingsWindows) {
    windows.showSignInWindow();
    press(windows.signInWindow(), Qt::Key_Comma);
    press(windows.signInWindow(), Qt::Key_Q);
    EXPECT_EQ(sent, (std::vector<MenuAction>{MenuAction::settings, MenuAction::quit}));

    sent.clear();
    windows.showSettingsWindow();
    press(windows.settingsWindow(), Qt::Key_Q);
    EXPECT_EQ(sent, std::vector<MenuAction>{MenuAction::quit});

    // Shown again, a window still sends each command once.
    sent.clear();
    windows.showSignInWindow();
    press(windows.signInWindow(), Qt::Key_Comma);
    EXPECT_EQ(sent, std::vector<MenuAction>{MenuAction::settings});
    EXPECT_EQ(windows.signInWindow()->findChildren<QShortcut*>().size(), 2);
}

TEST_F(MenuShortcutsTest, AnyOtherWindowOfTheApplicationTakesThemToo) {
    // As onboarding's window does.
    QWidget window;
    auto* field = new QLineEdit(&window);
    addMenuShortcuts(window, items, record);
    window.show();
    window.activateWindow();
    press(&window, Qt::Key_Comma);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(sent, std::vector<MenuAction>{MenuAction::settings}) << "only the menu's own keys";
}

}  // namespace
}  // namespace tellwick
