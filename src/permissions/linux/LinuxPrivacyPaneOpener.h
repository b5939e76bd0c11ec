#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/BackgroundRunner.h"
#include "foundation/MainExecutor.h"
#include "foundation/MainThreadHop.h"
#include "foundation/PermissionProbe.h"
#include "permissions/AccessibilityEnabler.h"
#include "permissions/PermissionPrompts.h"
#include "permissions/ProgramLauncher.h"

namespace tellwick {

// The nearest Linux action for each permission pane:
//   "Privacy_Microphone"    opens the desktop's sound settings, or, with none installed, says so;
//   "Privacy_Accessibility" asks the user, and only on their agreement turns on the accessibility
//                           interface, off the main thread;
//   "Privacy_ListenEvent"   explains that an X11 session has no grant for watching keys;
//   anything else           nothing.
// Once an action has had its effect (the program started, the box closed, the switch turned),
// `onFinished` runs on the main thread so that what shows the permissions reads them again.
// Main thread only.
class LinuxPrivacyPaneOpener final : public PrivacyPaneOpener {
  public:
    struct Services {
        std::shared_ptr<ProgramLauncher> launcher;
        std::shared_ptr<AccessibilityEnabler> enabler;
        std::shared_ptr<PermissionPrompts> prompts;
        BackgroundRunner& runner;  // outlives the opener
        MainExecutor& main;        // outlives the opener
    };

    // `currentDesktop` is $XDG_CURRENT_DESKTOP.
    LinuxPrivacyPaneOpener(Services services, std::string currentDesktop,
                           std::function<void()> onFinished = {});

    void open(std::string_view anchor) override;

  private:
    void finished();

    Services services_;
    std::string currentDesktop_;
    std::function<void()> onFinished_;
    Lifetime lifetime_;
};

}  // namespace tellwick
