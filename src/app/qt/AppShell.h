#pragma once

#include <memory>

#include "app/qt/TrayMenu.h"
#include "app/qt/WindowSlot.h"

namespace tellwick {

// The desktop application around the dictation core: it owns the tray item, the windows and the
// alerts, and the components the core runs on, for the life of the process.
class AppShell {
  public:
    AppShell();
    ~AppShell();
    AppShell(const AppShell&) = delete;
    AppShell& operator=(const AppShell&) = delete;

    void launch();
    // A later start of the program handed over to this one.
    void anotherStart();

    TrayMenu& tray() { return *tray_; }

  private:
    std::unique_ptr<TrayMenu> tray_;
};

}  // namespace tellwick
