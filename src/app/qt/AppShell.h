#pragma once

#include <memory>

#include "app/AppCore.h"
#include "app/qt/FlushingProcessExit.h"
#include "app/qt/QtAlertPresenter.h"
#include "app/qt/QtWindowPresenter.h"
#include "foundation/BackgroundRunner.h"
#include "foundation/qt/QtBoottimeExecutor.h"

namespace tellwick {

class DesktopParts;
class LinuxComponentFactory;
class SingleInstance;

// The desktop application around the dictation core, the application delegate of this program:
// it owns the main-thread executor, the worker pools, the windows, the alerts and the core (which
// owns every component) for the life of the process. Build it on the Qt main thread.
class AppShell {
  public:
    // `instance` is this copy's single-instance claim, given up for a relaunch; may be null.
    explicit AppShell(SingleInstance* instance = nullptr);
    ~AppShell();
    AppShell(const AppShell&) = delete;
    AppShell& operator=(const AppShell&) = delete;

    // Builds the components in launch order and starts the hotkey.
    void launch();
    // A later start of the program handed over to this one: one window to the front, sign-in when
    // not signed in, else the permissions window while it is open, else Settings; chosen once the
    // stored session has been read, when the start comes in the first moments of this one.
    void anotherStart();

    AppCore& core() { return *core_; }
    QtWindowPresenter& windows() { return *windows_; }
    LinuxComponentFactory& factory() { return *factory_; }
    DesktopParts& parts() { return *parts_; }

  private:
    void frontWindowForAnotherStart();

    QtBoottimeExecutor main_;
    ThreadPoolRunner background_;
    std::unique_ptr<DesktopParts> parts_;
    QtAlertPresenter alerts_;
    FlushingProcessExit exit_;
    std::unique_ptr<QtWindowPresenter> windows_;
    std::shared_ptr<LinuxComponentFactory> factory_;
    std::shared_ptr<AppCore> core_;
};

}  // namespace tellwick
