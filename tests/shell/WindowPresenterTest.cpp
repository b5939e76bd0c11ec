/*
 * Tests QtWindowPresenter with builders that count how often each view is made and return a bare
 * QLineEdit, so the test can type into a window and read the text back. The sign-in window is
 * built once and reused after closeSignInWindow hides it, keeping what was typed. Settings is
 * reused while it is visible and rebuilt after the user closes it. presentOnboarding only runs its
 * callback.
 */
#include <gtest/gtest.h>

#include <QLineEdit>

#include "app/qt/QtWindowPresenter.h"
#include "support/qt/QtTestApplication.h"

namespace tellwick {
namespace {

struct WindowPresenterTest : WithQtApplication, ::testing::Test {
    int signInBuilt = 0;
    int settingsBuilt = 0;
    int onboarding = 0;
    // Builders in order: the sign-in view, the settings view, then the onboarding callback.
    QtWindowPresenter windows{{
        [this] {
            ++signInBuilt;
            return std::make_unique<QLineEdit>();
        },
        [this] {
            ++settingsBuilt;
            return std::make_unique<QLineEdit>();
        },
        [this] { ++onboarding; },
    }};
    // The built view sits inside the window as a child, so the field is found by searching the
    // window's children.
    static QLineEdit* fieldOf(QWidget* window) { return window->findChild<QLineEdit*>(); }
};

// Sign-in: one window for the whole run, open or closed, with what was typed; closing it through
// the presenter (signed in) hides it. Settings: a new view whenever the window is not visible.
TEST_F(WindowPresenterTest, SignInIsKeptForTheRunAndSettingsIsRebuiltOnceClosed) {
    windows.showSignInWindow();
    QWidget* signIn = windows.signInWindow();
    ASSERT_NE(signIn, nullptr);
    EXPECT_EQ(signIn->windowTitle(), QStringLiteral("Tellwick"));
    fieldOf(signIn)->setText(QStringLiteral("ana@example.org"));
    windows.closeSignInWindow();
    EXPECT_FALSE(signIn->isVisible());
    windows.showSignInWindow();
    EXPECT_EQ(windows.signInWindow(), signIn);
    EXPECT_TRUE(signIn->isVisible());
    EXPECT_EQ(fieldOf(signIn)->text(), QStringLiteral("ana@example.org"));
    EXPECT_EQ(signInBuilt, 1);

    windows.showSettingsWindow();
    QWidget* settings = windows.settingsWindow();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->windowTitle(), QStringLiteral("Tellwick Settings"));
    windows.showSettingsWindow();
    EXPECT_EQ(windows.settingsWindow(), settings);
    EXPECT_EQ(settingsBuilt, 1);
    // Closing the widget directly, not through the presenter, leaves Settings not visible, so the
    // next show builds a new view.
    settings->close();
    windows.showSettingsWindow();
    EXPECT_EQ(settingsBuilt, 2);
    EXPECT_TRUE(windows.settingsWindow()->isVisible());

    windows.presentOnboarding();
    EXPECT_EQ(onboarding, 1);
}

}  // namespace
}  // namespace tellwick
