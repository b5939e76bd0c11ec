#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>
#include <functional>
#include <string>

#include "auth/FakeAuthAPI.h"
#include "auth/FakeSessionStorage.h"
#include "foundation/BackgroundRunner.h"
#include "foundation/ManualMainExecutor.h"
#include "signin/qt/SignInView.h"
#include "support/ChildProcess.h"
#include "support/Settle.h"
#include "support/qt/QtTestApplication.h"

namespace tellwick {
namespace {

using testing::FakeAuthAPI;
using testing::FakeSessionStorage;
using testing::shellOutput;

// A person signing in with the keyboard alone, on a real X server with a window manager: the keys
// go wherever the focus is, as xdotool sends them, never into a field the test picked.
struct SignInKeyboardDesktopTest : ::testing::Test {
    SignInKeyboardDesktopTest() {
        qtTestApplication("xcb");
        api->onVerify = [](const std::string& email, const std::string&) {
            return AuthSession{"at-1", "rt-1", 5000 + 3600, email};
        };
    }

    void settle() { testing::settle(background, main); }
    template <typename T = QWidget>
    T* find(const char* name) {
        return view->findChild<T*>(QString::fromUtf8(name));
    }
    // Types into whatever holds the keyboard focus and waits until the view has seen the keys.
    bool type(const std::string& text, const std::function<bool()>& arrived) {
        shellOutput("xdotool type --delay 20 '" + text + "'");
        return processEventsUntil(arrived);
    }
    void pressReturn() {
        shellOutput("xdotool key Return");
        // The key event reaches the view through the X server: wait for the request it starts.
        processEventsUntil([this] { return background.pendingCount() > 0; });
        settle();
        QCoreApplication::processEvents();
    }
    void screenshot(const char* name) {
        QDir().mkpath(QStringLiteral(TELLWICK_SCREENSHOT_DIR));
        QCoreApplication::processEvents();
        EXPECT_TRUE(view->grab().save(QStringLiteral(TELLWICK_SCREENSHOT_DIR "/") + name));
    }

    std::shared_ptr<FakeAuthAPI> api = std::make_shared<FakeAuthAPI>();
    std::shared_ptr<FakeSessionStorage> storage = std::make_shared<FakeSessionStorage>();
    double now = kReferenceDateSince1970 + 5000;
    ManualMainExecutor main;
    ManualBackgroundRunner background;
    std::shared_ptr<AuthCoordinator> coordinator = std::make_shared<AuthCoordinator>(
        api,
        std::make_shared<SupabaseTokenProvider>(
            api, storage, [this] { return now; }, SupabaseTokenProvider::Options{.skew = 60}),
        [this] { return now; }, main, background);
    std::unique_ptr<SignInView> view;
};

TEST_F(SignInKeyboardDesktopTest, EachFaceTakesTheKeysTypedAfterItAppears) {
    view = std::make_unique<SignInView>(coordinator, [] {});
    view->setWindowTitle(QStringLiteral("Tellwick"));
    view->show();
    view->activateWindow();
    ASSERT_TRUE(processEventsUntil([this] { return view->isActiveWindow(); }))
        << "the window never got the keyboard";
    auto* email = find<QLineEdit>("emailField");
    auto* code = find<QLineEdit>("codeField");
    EXPECT_EQ(QApplication::focusWidget(), email);
    screenshot("signin-keyboard-email.png");

    ASSERT_TRUE(type("newcomer@example.org", [&] { return email->text() == "newcomer@example.org"; }))
        << email->text().toStdString();
    pressReturn();
    ASSERT_EQ(api->count("otp"), 1u);
    ASSERT_TRUE(code->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), code);
    // The sentence wraps with this address: the window grows to hold its second line, once the
    // window manager has answered the resize.
    auto* sentence = find<QLabel>("codeSentLine");
    EXPECT_TRUE(processEventsUntil([&] {
        return sentence->height() >= sentence->heightForWidth(sentence->width());
    })) << sentence->height()
        << " < " << sentence->heightForWidth(sentence->width());
    screenshot("signin-keyboard-code.png");

    // The digits go to the code field; the hidden address is left as it was.
    ASSERT_TRUE(type("000000", [&] { return code->text() == "000000"; }))
        << "code field: '" << code->text().toStdString() << "', e-mail field: '"
        << email->text().toStdString() << "'";
    EXPECT_EQ(email->text(), "newcomer@example.org");

    // Another address: the e-mail face comes back with its field ready for typing.
    find<QPushButton>("differentEmailButton")->click();
    settle();
    ASSERT_TRUE(email->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), email);
    shellOutput("xdotool key ctrl+a");
    ASSERT_TRUE(type("second@example.org", [&] { return email->text() == "second@example.org"; }))
        << email->text().toStdString();
    pressReturn();
    ASSERT_EQ(api->count("otp"), 2u);
    EXPECT_EQ(api->calls().back(), "otp second@example.org");
    EXPECT_EQ(QApplication::focusWidget(), code);

    ASSERT_TRUE(type("123456", [&] { return code->text() == "123456"; })) << code->text().toStdString();
    pressReturn();
    EXPECT_EQ(api->count("otp"), 2u) << "Return in the code face asks for no new code";
    EXPECT_EQ(api->calls().back(), "verify second@example.org 123456");
    ASSERT_TRUE(find("doneButton")->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), find("doneButton"));
    screenshot("signin-keyboard-signed-in.png");
}

}  // namespace
}  // namespace tellwick
