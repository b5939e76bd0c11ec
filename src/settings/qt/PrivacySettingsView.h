#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "settings/SettingsModel.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace tellwick {

// The Privacy tab: transcript retention, and clearing the on-device history after a confirmation.
class PrivacySettingsView final : public QWidget {
  public:
    explicit PrivacySettingsView(std::shared_ptr<SettingsModel> model, QWidget* parent = nullptr);

    bool confirmingClear() const { return confirmation_ != nullptr; }

  private:
    void confirmClear();
    void render();

    std::shared_ptr<SettingsModel> model_;
    QCheckBox* retention_ = nullptr;
    QLabel* status_ = nullptr;
    QPointer<QMessageBox> confirmation_;
    Subscription subscription_;
};

}  // namespace tellwick
