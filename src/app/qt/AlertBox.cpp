/*
 * Builds a QMessageBox from AlertContent and opens it without blocking. Each button gets a role,
 * and the box's finished signal reports the chosen button's index. The returned QPointer turns
 * null once the box deletes itself on close.
 */
#include "app/qt/AlertBox.h"

#include <QMessageBox>
#include <QPushButton>
#include <algorithm>

namespace tellwick {

QPointer<QMessageBox> openAlert(const AlertContent& content, std::function<void(std::size_t)> chosen) {
    auto* box = new QMessageBox();  // deletes itself on close (WA_DeleteOnClose)
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Tellwick"));
    box->setIcon(content.style == AlertContent::Style::warning ? QMessageBox::Warning
                                                               : QMessageBox::Information);
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromStdString(content.title));
    box->setInformativeText(QString::fromStdString(content.text));

    std::vector<QPushButton*> buttons;
    for (std::size_t i = 0; i < content.buttons.size(); ++i) {
        const bool last = i + 1 == content.buttons.size();
        // Example: buttons {"Sign Out", "Cancel"} give AcceptRole and RejectRole; a lone button
        // gets AcceptRole.
        const auto role = last && i > 0 ? QMessageBox::RejectRole : QMessageBox::AcceptRole;
        buttons.push_back(box->addButton(QString::fromStdString(content.buttons[i]), role));
    }
    if (!buttons.empty()) {
        // This also puts the focus there: a focused button takes Return for itself.
        box->setDefaultButton(buttons[std::min(content.defaultButton, buttons.size() - 1)]);
        box->setEscapeButton(buttons.back());
    }
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, chosen = std::move(chosen)](int) {
        const auto* clicked = box->clickedButton();
        // Any close that matches no listed button counts as the last one. With no buttons the
        // index reported is 0.
        std::size_t index = buttons.empty() ? 0 : buttons.size() - 1;
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            if (buttons[i] == clicked) index = i;
        }
        if (chosen) chosen(index);
    });
    box->open();
    // Raised and activated so the alert appears in front even when no other window of the
    // application is showing.
    box->raise();
    box->activateWindow();
    return box;
}

}  // namespace tellwick
