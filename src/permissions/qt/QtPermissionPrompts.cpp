/*
 * Builds the three permission message boxes and shows them for the prompts interface. The free
 * functions create an unshown box with its title, text, details and object name. Each
 * QtPermissionPrompts method parents its box to the active window, connects the box's finished
 * signal to the caller's callback, then opens it window-modally and lets it delete itself on
 * close. Callbacks run from the event loop once the box has closed.
 */
#include "permissions/qt/QtPermissionPrompts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace tellwick {

namespace {

// A box owned by its parent (or by whoever opens it), found by tests through its object name.
QMessageBox* permissionBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                           const QString& details, const QString& objectName,
                           QMessageBox::StandardButtons buttons, QWidget* parent) {
    // When a parent is given it owns the box; without one, whoever opens it must see that it is
    // deleted.
    auto* box = new QMessageBox(icon, title, text, buttons, parent);
    box->setObjectName(objectName);
    box->setInformativeText(details);
    return box;
}

}  // namespace

QMessageBox* accessibilityQuestion(QWidget* parent) {
    auto* box = permissionBox(
        QMessageBox::Question, QStringLiteral("Accessibility"),
        QStringLiteral("Turn on the desktop's accessibility interface?"),
        QStringLiteral("Tellwick inserts text through the accessibility interface (AT-SPI). It is a "
                       "desktop-wide switch: once it is on, assistive programs can read and change text in "
                       "all your applications. Applications that were already running may need to be "
                       "restarted before Tellwick can insert text into them."),
        QStringLiteral("accessibilityConfirmation"), QMessageBox::NoButton, parent);
    // A custom accept button, named for tests. Because NoButton was passed above, Turn On and
    // Cancel are the only buttons.
    box->addButton(QStringLiteral("Turn On"), QMessageBox::AcceptRole)
        ->setObjectName(QStringLiteral("turnOn"));
    // Cancel has the reject role, so choosing it answers no.
    box->addButton(QMessageBox::Cancel);
    return box;
}

QMessageBox* inputMonitoringExplanation(QWidget* parent) {
    return permissionBox(
        QMessageBox::Information, QStringLiteral("Input Monitoring"),
        QStringLiteral("There is nothing to grant for Input Monitoring."),
        QStringLiteral("Tellwick watches for the hotkey through the X server's input extension (XInput 2.1), "
                       "which any application in an X11 session may use. In a Wayland session the hotkey "
                       "cannot be watched: log in to an X11 session to use Tellwick."),
        QStringLiteral("inputMonitoringExplanation"), QMessageBox::Ok, parent);
}

QMessageBox* noSoundSettingsExplanation(QWidget* parent) {
    return permissionBox(
        QMessageBox::Information, QStringLiteral("Microphone"),
        QStringLiteral("No sound settings program is installed."),
        QStringLiteral("Tellwick records from the default input of the sound server (PulseAudio, or "
                       "PipeWire's PulseAudio service). Install a sound settings program such as pavucontrol "
                       "to choose the microphone, or choose it with \"pactl set-default-source\"."),
        QStringLiteral("noSoundSettingsExplanation"), QMessageBox::Ok, parent);
}

namespace {

// Over the window whose button led here, deleted once closed.
void openOverActiveWindow(QMessageBox* box) {
    // WA_DeleteOnClose frees the box after it closes, so the prompts never hold on to it. open()
    // returns at once instead of running a nested loop.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

QWidget* activeWindow() {
    // This is null when no window of the application is active, and the box then becomes a
    // top-level window.
    return QApplication::activeWindow();
}

}  // namespace

void QtPermissionPrompts::askToTurnOnAccessibility(std::function<void(bool agreed)> answer) {
    QMessageBox* box = accessibilityQuestion(activeWindow());
    // The box is the connection's context, so the connection goes away with the box. The answer is
    // moved into the lambda, which keeps it alive until then.
    QObject::connect(box, &QMessageBox::finished, box, [box, answer = std::move(answer)] {
        QAbstractButton* clicked = box->clickedButton();
        // A box closed without any clicked button gives null, which answers no just as Cancel
        // does. An empty answer function is skipped.
        if (answer) answer(clicked && box->buttonRole(clicked) == QMessageBox::AcceptRole);
    });
    openOverActiveWindow(box);
}

void QtPermissionPrompts::explainInputMonitoring(std::function<void()> closed) {
    QMessageBox* box = inputMonitoringExplanation(activeWindow());
    // The result code is ignored: an explanation only reports that it was closed.
    QObject::connect(box, &QMessageBox::finished, box, [closed = std::move(closed)] {
        if (closed) closed();
    });
    openOverActiveWindow(box);
}

void QtPermissionPrompts::explainNoSoundSettings(std::function<void()> closed) {
    QMessageBox* box = noSoundSettingsExplanation(activeWindow());
    QObject::connect(box, &QMessageBox::finished, box, [closed = std::move(closed)] {
        if (closed) closed();
    });
    openOverActiveWindow(box);
}

}  // namespace tellwick
