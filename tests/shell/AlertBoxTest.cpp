/*
 * Tests the Qt alert box: openAlert must return with a visible box whose title, informative text,
 * icon, buttons and default button match the AlertContent. Clicking a button, pressing Return on
 * the focused button or pressing Escape must close and delete the box and report the chosen button
 * index. Each case finds its box by scanning the visible top-level widgets. It then waits until
 * the box's guarded pointer is null, so the next case cannot find the previous box.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QInputDevice>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <optional>

#include "Screenshot.h"
#include "app/SignOutConfirmation.h"
#include "app/qt/AlertBox.h"
#include "app/qt/QtAlertPresenter.h"
#include "support/qt/QtTestApplication.h"

// Key events register Qt's keyboard device in a process-wide list. Made before the tests' static
// QApplication, the list outlives it; made later, it is gone when the application deletes the
// device at exit, and the process crashes on its way out.
const bool kDeviceListBeforeApplication = (QInputDevice::devices(), true);

namespace tellwick {
namespace {

struct AlertBoxTest : WithQtApplication, ::testing::Test {};

// Returns the first visible QMessageBox among the top-level widgets, or null if none is visible; a
// hidden box is skipped.
QMessageBox* openBox() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->isVisible()) return box;
    }
    return nullptr;
}

// Matches the exact button text, so a title that is not among the box's buttons gives null.
QPushButton* buttonTitled(QMessageBox& box, const std::string& title) {
    for (QAbstractButton* button : box.buttons()) {
        if (button->text().toStdString() == title) return qobject_cast<QPushButton*>(button);
    }
    return nullptr;
}

// Shared by the first and last tests. With two buttons, Escape here must report index 1
// ("Cancel").
const AlertContent kMicrophone{AlertContent::Style::warning,
                               "Microphone access is required",
                               "Tellwick needs the microphone to capture your speech.",
                               {"Open Settings", "Cancel"}};
// Has only one button, so Escape must report index 0, the same as clicking "OK".
const AlertContent kQuota{
    AlertContent::Style::informational,
    "You've reached this week's free dictation limit",
    "Tellwick is free during early access, with a weekly word limit that resets on a rolling 7-day basis — "
    "your limit frees up as the week rolls forward.",
    {"OK"}};

// The sign-out question as the core asks it, for a dictionary and a history.
AlertContent signOutContent() {
    const Alert alert = SignOutConfirmation::question(SignOutConfirmation::Holdings{12, 40});
    // Copies the core's defaultButton so the default-button check covers the core's choice; the
    // other contents omit it and take AlertContent's own default.
    return {AlertContent::Style::warning, alert.title, alert.text, alert.buttons, alert.defaultButton};
}

// Each alert is open (not run in a nested loop) when openAlert returns, shows its texts and
// buttons, and reports the button the user clicks.
TEST_F(AlertBoxTest, AnOpenAlertShowsItsContentAndReportsTheClickedButton) {
    // expected is the position of the clicked title in content.buttons, e.g. "Cancel" in
    // kMicrophone is 1.
    struct Case {
        std::string name;
        AlertContent content;
        std::string click;
        std::size_t expected;
    };
    const std::vector<Case> cases = {
        {"alert-microphone", kMicrophone, "Open Settings", 0},
        {"alert-microphone-cancel", kMicrophone, "Cancel", 1},
        {"alert-input-monitoring",
         {AlertContent::Style::warning,
          "Input Monitoring access is required",
          "Tellwick needs Input Monitoring to detect the dictation hotkey.",
          {"Open Settings", "Cancel"}},
         "Open Settings",
         0},
        {"alert-accessibility",
         {AlertContent::Style::warning,
          "Accessibility access is required",
          "Tellwick needs Accessibility to insert the cleaned text at your cursor.",
          {"Open Settings", "Cancel"}},
         "Cancel",
         1},
        {"alert-quota", kQuota, "OK", 0},
        {"alert-sign-out", signOutContent(), "Cancel", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::size_t> chosen;
        // chosen is captured by reference and must stay empty until a button is clicked.
        const auto opened = openAlert(c.content, [&](std::size_t button) { chosen = button; });
        QMessageBox* box = openBox();
        ASSERT_NE(box, nullptr);
        // The handle openAlert returns must point at the same box the widget scan found.
        EXPECT_EQ(box, opened.data());
        EXPECT_EQ(box->text().toStdString(), c.content.title);
        EXPECT_EQ(box->informativeText().toStdString(), c.content.text);
        EXPECT_EQ(box->icon(), c.content.style == AlertContent::Style::warning ? QMessageBox::Warning
                                                                               : QMessageBox::Information);
        EXPECT_EQ(box->buttons().size(), static_cast<qsizetype>(c.content.buttons.size()));
        // defaultButton is an index into content.buttons, compared here with the box's button of
        // that title.
        EXPECT_EQ(box->defaultButton(), buttonTitled(*box, c.content.buttons[c.content.defaultButton]));
        // Only "alert-microphone-cancel" matches; it shows the same box as "alert-microphone", so
        // no second screenshot is written.
        if (c.name.find("cancel") == std::string::npos) {
            EXPECT_TRUE(writeScreenshot(*box, QString::fromStdString("shell-" + c.name)));
        }
        EXPECT_FALSE(chosen.has_value());

        QPushButton* button = buttonTitled(*box, c.click);
        ASSERT_NE(button, nullptr);
        button->click();
        // Waiting for deletion, not just hiding, keeps the next case's openBox from seeing this
        // box.
        ASSERT_TRUE(processEventsUntil([&] { return opened.isNull(); }));  // closed and deleted
        EXPECT_EQ(chosen, c.expected);
    }
}

// Return, pressed where the user's key goes (the focused button of the alert in front), chooses the
// safe answer: for the sign-out question, which removes the dictionary and the history, "Cancel".
TEST_F(AlertBoxTest, ReturnChoosesTheSafeAnswer) {
    struct Case {
        const char* name;
        Alert alert;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"microphone", permissionAlert(Permission::microphone), "Open Settings"},
        {"quota", quotaExceededAlert(), "OK"},
        {"sign-out with terms and dictations",
         SignOutConfirmation::question(SignOutConfirmation::Holdings{12, 40}), "Cancel"},
        {"sign-out with dictations only", SignOutConfirmation::question(SignOutConfirmation::Holdings{0, 3}),
         "Cancel"},
        {"sign-out, nothing counted", SignOutConfirmation::question(std::nullopt), "Cancel"},
    };
    QtAlertPresenter presenter;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::size_t> chosen;
        // present returns no handle, so the box is found by the scan and guarded below to detect
        // its deletion.
        presenter.present(c.alert, [&](std::size_t button) { chosen = button; });
        QMessageBox* box = openBox();
        ASSERT_NE(box, nullptr);
        const QPointer<QMessageBox> open(box);
        // The key must reach the widget a user's key would reach, so the test waits until the box
        // is the active window before reading the focus widget.
        ASSERT_TRUE(processEventsUntil([&] { return QApplication::activeWindow() == box; }));
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key_Return);
        ASSERT_TRUE(processEventsUntil([&] { return open.isNull(); }));
        ASSERT_TRUE(chosen.has_value());
        // at() throws if the reported index is past the alert's buttons, rather than reading
        // outside them.
        EXPECT_EQ(c.alert.buttons.at(*chosen), c.expected);
    }
}

TEST_F(AlertBoxTest, EscapeCountsAsTheLastButton) {
    for (const auto& content : {kMicrophone, kQuota}) {
        std::optional<std::size_t> chosen;
        const auto opened = openAlert(content, [&](std::size_t button) { chosen = button; });
        ASSERT_NE(openBox(), nullptr);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // sendEvent delivers the key straight to the box, so no wait for activation is needed as
        // in the Return test.
        QApplication::sendEvent(openBox(), &escape);
        ASSERT_TRUE(processEventsUntil([&] { return opened.isNull(); }));
        // Escape maps to the last button: 1 ("Cancel") for kMicrophone, 0 ("OK") for kQuota.
        EXPECT_EQ(chosen, content.buttons.size() - 1) << content.title;
    }
}

}  // namespace
}  // namespace tellwick
