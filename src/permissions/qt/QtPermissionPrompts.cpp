#include "permissions/qt/QtPermissionPrompts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace tellwick {

QMessageBox* accessibilityQuestion(QWidget* parent) {
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Accessibility"),
                                QStringLiteral("Turn on the desktop's accessibility interface?"),
                                QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("accessibilityConfirmation"));
    box->setInformativeText(QStringLiteral(
        "Tellwick inserts text through the accessibility interface (AT-SPI). It is a desktop-wide switch: "
        "once it is on, assistive programs can read and change text in all your applications. Applications "
        "that were already running may need to be restarted before Tellwick can insert text into them."));
    box->addButton(QStringLiteral("Turn On"), QMessageBox::AcceptRole)
        ->setObjectName(QStringLiteral("turnOn"));
    box->addButton(QMessageBox::Cancel);
    return box;
}

QMessageBox* inputMonitoringExplanation(QWidget* parent) {
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Input Monitoring"),
                                QStringLiteral("There is nothing to grant for Input Monitoring."),
                                QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("inputMonitoringExplanation"));
    box->setInformativeText(QStringLiteral(
        "Tellwick watches for the hotkey through the X server's input extension (XInput 2.1), which any "
        "application in an X11 session may use. In a Wayland session the hotkey cannot be watched: log in to "
        "an X11 session to use Tellwick."));
    return box;
}

QMessageBox* noSoundSettingsExplanation(QWidget* parent) {
    auto* box =
        new QMessageBox(QMessageBox::Information, QStringLiteral("Microphone"),
                        QStringLiteral("No sound settings program is installed."), QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("noSoundSettingsExplanation"));
    box->setInformativeText(QStringLiteral(
        "Tellwick records from the default input of the sound server (PulseAudio, or PipeWire's PulseAudio "
        "service). Install a sound settings program such as pavucontrol to choose the microphone, or choose "
        "it with \"pactl set-default-source\"."));
    return box;
}

namespace {

// Over the window whose button led here, deleted once closed.
void openOverActiveWindow(QMessageBox* box) {
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

QWidget* activeWindow() {
    return QApplication::activeWindow();
}

}  // namespace

void QtPermissionPrompts::askToTurnOnAccessibility(std::function<void(bool agreed)> answer) {
    QMessageBox* box = accessibilityQuestion(activeWindow());
    QObject::connect(box, &QMessageBox::finished, box, [box, answer = std::move(answer)] {
        QAbstractButton* clicked = box->clickedButton();
        if (answer) answer(clicked && box->buttonRole(clicked) == QMessageBox::AcceptRole);
    });
    openOverActiveWindow(box);
}

void QtPermissionPrompts::explainInputMonitoring(std::function<void()> closed) {
    QMessageBox* box = inputMonitoringExplanation(activeWindow());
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
