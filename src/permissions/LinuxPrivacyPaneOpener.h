#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "foundation/BackgroundRunner.h"
#include "foundation/PermissionProbe.h"
#include "permissions/AccessibilityEnabler.h"
#include "permissions/ProgramLauncher.h"

namespace tellwick {

// The nearest Linux action for each permission pane:
//   "Privacy_Microphone"    opens the desktop's sound settings, when one is installed;
//   "Privacy_Accessibility" turns on the accessibility interface (the caller asked the user first),
//                           off the main thread; the next permission read shows the result;
//   "Privacy_ListenEvent"   nothing: an X11 session has no grant for watching keys;
//   anything else           nothing.
class LinuxPrivacyPaneOpener final : public PrivacyPaneOpener {
  public:
    // `currentDesktop` is $XDG_CURRENT_DESKTOP. The runner must outlive the opener.
    LinuxPrivacyPaneOpener(std::shared_ptr<ProgramLauncher> launcher,
                           std::shared_ptr<AccessibilityEnabler> enabler, BackgroundRunner& runner,
                           std::string currentDesktop);

    void open(std::string_view anchor) override;

  private:
    std::shared_ptr<ProgramLauncher> launcher_;
    std::shared_ptr<AccessibilityEnabler> enabler_;
    BackgroundRunner& runner_;
    std::string currentDesktop_;
};

}  // namespace tellwick
