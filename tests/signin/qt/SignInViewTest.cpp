/*
 * Drives a SignInView through its e-mail, code and signed-in faces with Qt's synthetic key and
 * click events, against a fake auth service and a real AuthCoordinator. Requests the view starts
 * run only when the test calls settle(), which drains the manual background runner and then the
 * main executor, so the busy state between a key press and its result can be inspected. Each test
 * reads named child widgets for visibility, enabled state and text, the fake API's call log for
 * what reached the service, and the closes counter for what reached the close callback.
 * Screenshots of chosen states go to TELLWICK_SCREENSHOT_DIR.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <stdexcept>

#include "auth/FakeAuthAPI.h"
#include "auth/FakeSessionStorage.h"
#include "foundation/BackgroundRunner.h"
#include "foundation/ManualMainExecutor.h"
#include "signin/qt/SignInView.h"
#include "support/Settle.h"
#include "support/qt/QtTestApplication.h"
#include "support/qt/WindowCloseKeyCases.h"

namespace tellwick {
namespace {

using testing::FakeAuthAPI;
using testing::FakeSessionStorage;

// The clock starts 5000 seconds past the reference date, the same 5000 the fake session's expiry
// counts from.
constexpr double kStart = kReferenceDateSince1970 + 5000;

struct SignInViewTest : ::testing::Test, WithQtApplication {
    SignInViewTest() {
        // Every verify succeeds for whatever address was given, until a test swaps in a throwing
        // stub.
        api->onVerify = [](const std::string& email, const std::string&) {
            return AuthSession{"at-1", "rt-1", 5000 + 3600, email};
        };
        // Shown and processed here so that visibility and focus are already settled when each test
        // starts.
        view.show();
        QCoreApplication::processEvents();
    }

    // Lets every request the view started finish: background work, then its main-thread result.
    void settle() { testing::settle(background, main); }
    // Returns null when no child has that object name or it is not a T, so a misspelt name fails
    // at its first use.
    template <typename T = QWidget>
    T* find(const char* name) {
        return view.findChild<T*>(QString::fromUtf8(name));
    }
    // Null-safe, and visibility is taken relative to the view, so a widget on a hidden face reads
    // false even while the window itself shows.
    bool shows(const char* name) {
        auto* w = find(name);
        return w && w->isVisibleTo(&view);
    }
    // The ASSERT inside this void helper ends only the helper, not the calling test.
    void screenshot(const char* name) {
        QDir().mkpath(QStringLiteral(TELLWICK_SCREENSHOT_DIR));
        QCoreApplication::processEvents();
        ASSERT_TRUE(view.grab().save(QStringLiteral(TELLWICK_SCREENSHOT_DIR "/") + name));
    }
    // Relies on the default send stub succeeding: after settle the code face shows and the fake
    // API has logged one otp call.
    void reachCodeEntry(const std::string& email) {
        QTest::keyClicks(find<QLineEdit>("emailField"), QString::fromStdString(email));
        QTest::keyClick(find<QLineEdit>("emailField"), Qt::Key_Return);
        settle();
    }

    std::shared_ptr<FakeAuthAPI> api = std::make_shared<FakeAuthAPI>();
    std::shared_ptr<FakeSessionStorage> storage = std::make_shared<FakeSessionStorage>();
    double now = kStart;
    ManualMainExecutor main;
    ManualBackgroundRunner background;
    // Both clocks read the fixture's now, so a test moves time for the coordinator and the token
    // provider alike by changing that field.
    std::shared_ptr<AuthCoordinator> coordinator = std::make_shared<AuthCoordinator>(
        api,
        std::make_shared<SupabaseTokenProvider>(
            api, storage, [this] { return now; }, SupabaseTokenProvider::Options{.skew = 60}),
        [this] { return now; }, main, background);
    int closes = 0;
    // Declared last so it is built after the coordinator it is handed; its close callback only
    // counts.
    SignInView view{coordinator, [this] { ++closes; }};
};

TEST_F(SignInViewTest, TheEmailFaceSendsOneRequestPerReturnAndShowsBusyAndFailure) {
    EXPECT_TRUE(view.isWindow());
    EXPECT_EQ(view.width(), 340);
    EXPECT_TRUE(shows("emailField"));
    EXPECT_TRUE(shows("sendCodeButton"));
    for (const char* hidden : {"codeField", "doneButton", "errorLine", "spinner"})
        EXPECT_FALSE(shows(hidden)) << hidden;
    EXPECT_EQ(find<QLineEdit>("emailField")->placeholderText(), "you@example.com");
    screenshot("signin-email.png");

    // Every send now fails, so the run below ends on the failure path.
    api->onSendOTP = [](const std::string&) { throw std::runtime_error("connection refused"); };
    auto* field = find<QLineEdit>("emailField");
    field->setFocus();
    QTest::keyClicks(field, "a@b.example");
    QTest::keyClick(field, Qt::Key_Return);
    // The request waits on the manual runner until settle, so the busy state is seen here while it
    // is still running.
    EXPECT_TRUE(coordinator->isBusy().get());
    EXPECT_FALSE(find("sendCodeButton")->isEnabled());
    EXPECT_TRUE(find("emailField")->isEnabled()) << "fields stay usable while a request runs";
    EXPECT_TRUE(shows("spinner"));
    screenshot("signin-busy.png");
    settle();
    EXPECT_EQ(api->count("otp"), 1u) << "one Return, one request";

    EXPECT_TRUE(find("sendCodeButton")->isEnabled());
    EXPECT_FALSE(shows("spinner"));
    ASSERT_TRUE(shows("errorLine"));
    ASSERT_TRUE(coordinator->errorMessage().get());
    // The error line shows the coordinator's message word for word.
    EXPECT_EQ(find<QLabel>("errorLine")->text().toStdString(), *coordinator->errorMessage().get());
    EXPECT_EQ(find<QLabel>("errorLine")->text(), "Couldn't send the code. Please try again.");
}

// Return on the focused default button sends the code; on the code face, Return on the focused
// resend link still verifies instead of resending.
TEST_F(SignInViewTest, ReturnOutsideTheFieldsPressesTheVisibleDefaultButtonOnce) {
    find<QLineEdit>("emailField")->setText("a@b.example");
    // With the focus on the face's own button, and on the window itself.
    find("sendCodeButton")->setFocus();
    QTest::keyClick(find("sendCodeButton"), Qt::Key_Return);
    settle();
    EXPECT_EQ(api->count("otp"), 1u);
    ASSERT_TRUE(shows("codeField"));

    find<QLineEdit>("codeField")->setText("123456");
    find("resendButton")->setFocus();
    QTest::keyClick(find("resendButton"), Qt::Key_Return);
    settle();
    EXPECT_EQ(api->count("verify"), 1u);
    EXPECT_EQ(api->count("otp"), 1u) << "the focused link button is not the default";
    ASSERT_TRUE(shows("doneButton"));

    // With the signed-in face showing, Enter on the window itself presses Done; the close is
    // counted without a settle.
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Enter);
    EXPECT_EQ(closes, 1);
}

TEST_F(SignInViewTest, TheCodeFacePassesTheCodeUntouchedAndKeepsItsTexts) {
    reachCodeEntry("a@b.example");
    ASSERT_TRUE(shows("codeField"));
    EXPECT_FALSE(shows("emailField"));
    EXPECT_EQ(find<QLabel>("codeSentLine")->text(), "Enter the 6-digit code sent to a@b.example.");
    EXPECT_EQ(find<QLineEdit>("codeField")->placeholderText(), "123456");
    EXPECT_EQ(find("codeField")->width(), 160);
    for (const char* b : {"verifyButton", "resendButton", "differentEmailButton"}) EXPECT_TRUE(shows(b)) << b;

    // Resending inside the cool-down is refused with the coordinator's sentence.
    now += 1;
    find<QPushButton>("resendButton")->click();
    settle();
    EXPECT_EQ(find<QLabel>("errorLine")->text(), "Please wait 19s before requesting another code.");

    // Verify now fails, so the error line below carries the coordinator's failure message.
    api->onVerify = [](const std::string&, const std::string&) -> AuthSession {
        throw std::runtime_error("rejected");
    };
    auto* code = find<QLineEdit>("codeField");
    code->setFocus();
    QTest::keyClicks(code, " 12 34 ");
    QTest::keyClick(code, Qt::Key_Return);
    // While verify runs, every button of the face is disabled but the code field stays editable.
    EXPECT_FALSE(find("verifyButton")->isEnabled());
    EXPECT_FALSE(find("resendButton")->isEnabled());
    EXPECT_FALSE(find("differentEmailButton")->isEnabled());
    EXPECT_TRUE(code->isEnabled());
    settle();
    // The view filters nothing: the blank inside reaches the service; the outer ones are the
    // coordinator's to trim, and the field keeps what was typed.
    EXPECT_EQ(api->calls().back(), "verify a@b.example 12 34");
    EXPECT_EQ(code->text(), " 12 34 ");
    EXPECT_EQ(find<QLabel>("errorLine")->text().toStdString(),
              coordinator->errorMessage().get().value_or(""));
    EXPECT_TRUE(shows("errorLine"));
    screenshot("signin-code-error.png");

    // Another address: the code goes, the address stays, the error clears.
    find<QPushButton>("differentEmailButton")->click();
    settle();
    EXPECT_TRUE(shows("emailField"));
    EXPECT_EQ(find<QLineEdit>("emailField")->text(), "a@b.example");
    EXPECT_TRUE(find<QLineEdit>("codeField")->text().isEmpty());
    EXPECT_FALSE(shows("errorLine"));
}

// Keys that still reach the field of a face that has gone (a stale focus, a queued event) do not
// act: Return in the hidden e-mail field asks for no code while the code face shows.
TEST_F(SignInViewTest, ReturnInAHiddenFaceDoesNothing) {
    // Return sent straight to the hidden e-mail field must not start a second send.
    reachCodeEntry("a@b.example");
    ASSERT_EQ(api->count("otp"), 1u);
    auto* email = find<QLineEdit>("emailField");
    ASSERT_FALSE(shows("emailField"));
    QTest::keyClick(email, Qt::Key_Return);
    settle();
    EXPECT_EQ(api->count("otp"), 1u);

    find<QPushButton>("differentEmailButton")->click();
    settle();
    // After Different e-mail the code face is hidden, so Return in its field must not verify.
    QTest::keyClick(find<QLineEdit>("codeField"), Qt::Key_Return);
    settle();
    EXPECT_EQ(api->count("verify"), 0u);
}

TEST_F(SignInViewTest, TheConfirmationNamesTheAccountAndDoneCloses) {
    // Markup in the address must be shown as literal characters, which the PlainText check below
    // confirms.
    reachCodeEntry("<b>x</b>@b.example");
    QTest::keyClicks(find<QLineEdit>("codeField"), "654321");
    QTest::keyClick(find<QLineEdit>("codeField"), Qt::Key_Return);
    settle();
    ASSERT_TRUE(shows("doneButton"));
    EXPECT_FALSE(shows("codeField"));
    EXPECT_EQ(find<QLabel>("signedInLine")->text(), "Signed in as <b>x</b>@b.example.");
    EXPECT_EQ(find<QLabel>("signedInLine")->textFormat(), Qt::PlainText);
    EXPECT_EQ(find<QLineEdit>("codeField")->text(), "654321") << "only one button empties the code";
    screenshot("signin-signed-in.png");
    find<QPushButton>("doneButton")->click();
    EXPECT_EQ(closes, 1);
}

// Each entry of kWindowCloseKeyCases gives a key, modifiers, a name and whether it should close;
// the same list runs in the e-mail field and then in the code field.
TEST_F(SignInViewTest, EscapeAndCtrlWInEitherFieldCloseTheWindowAndSendNothing) {
    const auto& cases = testing::kWindowCloseKeyCases;
    auto* email = find<QLineEdit>("emailField");
    auto* code = find<QLineEdit>("codeField");
    for (QLineEdit* field : {email, code}) {
        // Reaching the code face itself sends one code, so the request baseline is taken after it.
        if (field == code) reachCodeEntry("a@b.example");
        const auto requests = api->calls().size();
        const QString typed = field->text();
        for (const auto& c : cases) {
            SCOPED_TRACE(field->objectName().toStdString() + " " + c.name);
            const int before = closes;
            QTest::keyClick(field, c.key, c.modifiers);
            settle();
            EXPECT_EQ(closes - before, c.closes ? 1 : 0);
            EXPECT_EQ(api->calls().size(), requests);
        }
        EXPECT_TRUE(field->isVisibleTo(&view)) << "the face stays for the next opening";
        // One of the cases is a plain w that does not close, so each field ends holding its
        // earlier text plus that letter.
        EXPECT_EQ(field->text(), typed + "w") << "a plain w is typed, not taken as a closing key";
    }
}

}  // namespace
}  // namespace tellwick
