/*
 * Hosts SignInView in the window QtWindowPresenter creates for it. The view is backed by an
 * AuthCoordinator built over a fake auth API and fake session storage, a fixed clock and manually
 * driven executors. The test checks the window's title and writes a screenshot. It then checks
 * that closing only hides the window and that showing it again returns the same window with the
 * typed text kept.
 */
#include <gtest/gtest.h>

#include <QLineEdit>

#include "Screenshot.h"
#include "app/qt/QtWindowPresenter.h"
#include "auth/FakeAuthAPI.h"
#include "auth/FakeSessionStorage.h"
#include "foundation/BackgroundRunner.h"
#include "foundation/ManualMainExecutor.h"
#include "signin/qt/SignInView.h"
#include "support/qt/QtTestApplication.h"

namespace tellwick {
namespace {

// The sign-in view in the window the shell gives it: titled "Tellwick", closed by the shell when
// asked, and the same window, with the typed address, when shown again.
TEST(SignInWindowTest, TheHostedSignInViewKeepsItsWindowAndTypedAddress) {
    qtTestApplication();
    auto api = std::make_shared<testing::FakeAuthAPI>();
    auto storage = std::make_shared<testing::FakeSessionStorage>();
    ManualMainExecutor main;
    ManualBackgroundRunner background;
    // A fixed clock keeps the token provider's times the same on every run.
    const WallClock now = [] { return 1'800'000'000.0; };
    auto coordinator =
        std::make_shared<AuthCoordinator>(api,
                                          std::make_shared<SupabaseTokenProvider>(
                                              api, storage, now, SupabaseTokenProvider::Options{.skew = 60}),
                                          now, main, background);

    // The view's close callback needs the presenter, which does not exist yet when the factories
    // are passed in. The pointer is filled in before showSignInWindow calls the factory.
    QtWindowPresenter* presenter = nullptr;
    QtWindowPresenter windows(
        {[&] { return std::make_unique<SignInView>(coordinator, [&] { presenter->closeSignInWindow(); }); },
         [] { return std::make_unique<QWidget>(); }, [] {}});
    presenter = &windows;

    windows.showSignInWindow();
    QWidget* window = windows.signInWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tellwick"));
    auto* email = window->findChild<QLineEdit*>();
    ASSERT_NE(email, nullptr);
    email->setText(QStringLiteral("ana@example.org"));
    EXPECT_TRUE(writeScreenshot(*window, QStringLiteral("shell-sign-in-window")));

    windows.closeSignInWindow();
    // Closing hides the window but keeps it alive, so the pointer held here stays valid for the
    // checks below.
    EXPECT_FALSE(window->isVisible());
    windows.showSignInWindow();
    EXPECT_EQ(windows.signInWindow(), window);
    EXPECT_EQ(window->findChild<QLineEdit*>()->text(), QStringLiteral("ana@example.org"));
}

}  // namespace
}  // namespace tellwick
