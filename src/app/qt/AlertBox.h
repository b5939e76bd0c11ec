#pragma once

#include <QPointer>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class QMessageBox;

namespace tellwick {

// What an alert shows. Buttons are listed left to right in reading order; `defaultButton` is the
// one Return chooses and the last one answers Escape and the close button.
struct AlertContent {
    enum class Style { warning, informational };

    Style style = Style::warning;
    std::string title;
    std::string text;
    std::vector<std::string> buttons;
    std::size_t defaultButton = 0;
};

// Opens the alert without blocking: it is shown with open(), never exec(), so no nested event loop
// runs hotkey or recognition work inside the caller. `chosen` receives the index of the button the
// user chose once the alert closes. The box deletes itself when closed.
QPointer<QMessageBox> openAlert(const AlertContent& content, std::function<void(std::size_t)> chosen);

}  // namespace tellwick
