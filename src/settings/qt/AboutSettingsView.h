#pragma once

#include <QWidget>

namespace tellwick {

// The About tab: name, version and tagline.
class AboutSettingsView final : public QWidget {
  public:
    explicit AboutSettingsView(QWidget* parent = nullptr);
};

}  // namespace tellwick
