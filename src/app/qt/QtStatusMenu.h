#pragma once

#include <functional>
#include <memory>

#include "app/AppMenu.h"
#include "app/qt/TrayMenu.h"

namespace tellwick {

// The core's menu rows on the tray item; a chosen row hands its command back.
class QtStatusMenu final : public StatusMenu {
  public:
    QtStatusMenu(std::unique_ptr<TrayMenu> tray, std::function<void(MenuAction)> onAction);

    void setItems(const std::vector<MenuItem>& items) override;
    TrayMenu& tray() { return *tray_; }

  private:
    std::unique_ptr<TrayMenu> tray_;
    std::function<void(MenuAction)> onAction_;
    bool shown_ = false;
};

}  // namespace tellwick
