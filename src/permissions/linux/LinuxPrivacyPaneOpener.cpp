/*
 * Maps a pane anchor to a Linux action, routing it through the prompts, and reports when the
 * action is over through onFinished. finished() runs after a launch attempt, when an explanation
 * box closes, or after an enable attempt. Declining the accessibility question and unknown anchors
 * do not call it.
 */
#include "permissions/linux/LinuxPrivacyPaneOpener.h"

#include "foundation/Log.h"
#include "foundation/OffMain.h"
#include "permissions/SoundSettingsCommand.h"

namespace tellwick {

LinuxPrivacyPaneOpener::LinuxPrivacyPaneOpener(Services services, std::string currentDesktop,
                                               std::function<void()> onFinished)
    : services_(std::move(services)),
      currentDesktop_(std::move(currentDesktop)),
      onFinished_(std::move(onFinished)) {}

// onFinished defaults to empty, in which case this does nothing.
void LinuxPrivacyPaneOpener::finished() {
    if (onFinished_) onFinished_();
}

void LinuxPrivacyPaneOpener::open(std::string_view anchor) {
    // The boxes may outlive the opener (they belong to the windows): their answers check first.
    const auto alive = lifetime_.tracker();
    const auto whenClosed = [this, alive] {
        if (!alive.expired()) finished();
    };
    if (anchor == "Privacy_Microphone") {
        const auto command = soundSettingsCommand(
            currentDesktop_, [this](std::string_view p) { return services_.launcher->installed(p); });
        if (!command) {
            Log::app().info("No sound settings program is installed");
            services_.prompts->explainNoSoundSettings(whenClosed);
            return;
        }
        if (!services_.launcher->launch(*command)) Log::app().error("Couldn't start {}", command->front());
        // Called even when the launch failed, so whatever shows the permissions re-reads them
        // either way.
        finished();
    } else if (anchor == "Privacy_ListenEvent") {
        services_.prompts->explainInputMonitoring(whenClosed);
    } else if (anchor == "Privacy_Accessibility") {
        services_.prompts->askToTurnOnAccessibility([this, alive](bool agreed) {
            // Declining, or an answer arriving after the opener is gone, ends here without calling
            // finished().
            if (alive.expired() || !agreed) return;
            // enable() blocks, so it runs through runOffMain on services_.runner. services_.main
            // and lifetime_ are handed over along with the completion.
            runOffMain(
                services_.runner, BackgroundRunner::Priority::userInitiated, services_.main, lifetime_,
                [enabler = services_.enabler] { return enabler->enable(); },
                [this](Outcome<bool> outcome) {
                    // Logs both a failed outcome and an enable() that returned false.
                    if (!outcome.ok() || !outcome.value())
                        Log::app().error("Couldn't turn on the accessibility interface");
                    // Runs even after a failure, so the next permission read shows the real state.
                    finished();
                });
        });
    }
}

}  // namespace tellwick
