#pragma once

#include "permissions/PermissionPrompts.h"

class QMessageBox;
class QWidget;

namespace tellwick {

// The permission boxes, built alike wherever they are asked for. Each is made over `parent` (a
// box of its own without one) and not yet shown.
// "Turn on the desktop's accessibility interface?" with "Turn On" (the accept role) and "Cancel".
QMessageBox* accessibilityQuestion(QWidget* parent);
// Why there is nothing to grant for Input Monitoring.
QMessageBox* inputMonitoringExplanation(QWidget* parent);
// That no sound settings program is installed, and what to do instead.
QMessageBox* noSoundSettingsExplanation(QWidget* parent);

// The prompts as message boxes over the application's active window, opened without a nested
// event loop and deleted once closed. Closing a question by any other means than "Turn On"
// answers no.
class QtPermissionPrompts final : public PermissionPrompts {
  public:
    void askToTurnOnAccessibility(std::function<void(bool agreed)> answer) override;
    void explainInputMonitoring(std::function<void()> closed) override;
    void explainNoSoundSettings(std::function<void()> closed) override;
};

}  // namespace tellwick
