/*
 * Maps a pane anchor to a Linux action. The microphone anchor picks a sound settings command using
 * the launcher's installed check, then launches it; it logs when no command exists or the start
 * fails. The accessibility anchor runs the enabler on the background runner. Any other anchor does
 * nothing.
 */
#include "permissions/LinuxPrivacyPaneOpener.h"

#include "foundation/Log.h"
#include "permissions/SoundSettingsCommand.h"

namespace tellwick {

LinuxPrivacyPaneOpener::LinuxPrivacyPaneOpener(std::shared_ptr<ProgramLauncher> launcher,
                                               std::shared_ptr<AccessibilityEnabler> enabler,
                                               BackgroundRunner& runner, std::string currentDesktop)
    : launcher_(std::move(launcher)),
      enabler_(std::move(enabler)),
      runner_(runner),
      currentDesktop_(std::move(currentDesktop)) {}

void LinuxPrivacyPaneOpener::open(std::string_view anchor) {
    if (anchor == "Privacy_Microphone") {
        const auto command = soundSettingsCommand(
            currentDesktop_, [this](std::string_view p) { return launcher_->installed(p); });
        if (!command) {
            Log::app().info("No sound settings program is installed");
            return;
        }
        if (!launcher_->launch(*command)) Log::app().error("Couldn't start {}", command->front());
    } else if (anchor == "Privacy_Accessibility") {
        // The task holds its own copy of the enabler's shared pointer instead of this, and it
        // ignores the stop token. A failure is only logged; nothing reports the result back.
        runner_.run(BackgroundRunner::Priority::userInitiated, [enabler = enabler_](std::stop_token) {
            if (!enabler->enable()) Log::app().error("Couldn't turn on the accessibility interface");
        });
    }
}

}  // namespace tellwick
