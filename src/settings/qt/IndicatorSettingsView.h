#pragma once

#include <QWidget>
#include <memory>

#include "settings/SettingsModel.h"

class QCheckBox;

namespace tellwick {

// The Indicator tab: whether the indicator shows the live transcript.
class IndicatorSettingsView final : public QWidget {
  public:
    explicit IndicatorSettingsView(std::shared_ptr<SettingsModel> model, QWidget* parent = nullptr);

  private:
    std::shared_ptr<SettingsModel> model_;
    QCheckBox* showsTranscript_ = nullptr;
    Subscription subscription_;
};

}  // namespace tellwick
