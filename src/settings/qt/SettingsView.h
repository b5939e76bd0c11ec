#pragma once

#include <QWidget>
#include <memory>

#include "settings/SettingsModel.h"
#include "settings/qt/FilePicker.h"

class QTabWidget;

namespace tellwick {

// The settings window's content: five tabs over one model, at a fixed 540 × 440. The application
// hosts it in its own window and builds a new one, with a new model, each time it opens the window.
// Escape and Ctrl+W close that window.
class SettingsView final : public QWidget {
  public:
    static constexpr QSize fixedSize{540, 440};

    explicit SettingsView(std::shared_ptr<SettingsModel> model,
                          std::shared_ptr<FilePicker> picker = std::make_shared<DialogFilePicker>(),
                          QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    std::shared_ptr<SettingsModel> model_;
    QTabWidget* tabs_ = nullptr;
};

}  // namespace tellwick
