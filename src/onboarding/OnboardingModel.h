#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/BackgroundRunner.h"
#include "foundation/MainExecutor.h"
#include "foundation/Observable.h"
#include "foundation/PermissionProbe.h"
#include "foundation/PermissionState.h"
#include "onboarding/Ticker.h"
#include "permissions/AccessibilityEnabler.h"

namespace tellwick {

// What onboarding talks to. The runner, executor and ticker must outlive the model.
struct OnboardingServices {
    std::shared_ptr<PermissionProbe> probe;
    std::shared_ptr<PrivacyPaneOpener> panes;
    std::shared_ptr<AccessibilityEnabler> enabler;
    BackgroundRunner& runner;
    MainExecutor& main;
    Ticker& ticker;
};

// The onboarding window's state: the three permissions as last read, whether Input Monitoring
// was missing when the window first opened, and the once-a-second poll while the window shows.
// Main thread only. The permission reads run on the background runner (they talk to the X
// server, the session bus and the sound server); only one runs at a time.
class OnboardingModel : public std::enable_shared_from_this<OnboardingModel> {
  public:
    static constexpr std::chrono::milliseconds pollInterval{1000};

    // Starts the first read at once; `state` holds nothing until it has arrived.
    static std::shared_ptr<OnboardingModel> create(OnboardingServices services,
                                                   std::function<void()> onRelaunch,
                                                   std::function<void()> onFinish);
    ~OnboardingModel();

    Observable<std::optional<PermissionState>>& state() { return state_; }
    // Fixed by the first reading; false until then.
    bool inputMonitoringMissingAtOpen() const { return inputMonitoringMissingAtOpen_; }
    // Input Monitoring was missing at open and is granted now: the hotkey needs a relaunch.
    bool showsRelaunchBanner() const;
    // Set when a relaunch could not start the new instance; this one stays.
    Observable<std::optional<std::string>>& relaunchError() { return relaunchError_; }

    // (Re)starts the poll and reads at once.
    void startPolling();
    void stopPolling();
    bool isPolling() const { return polling_; }
    // Reads the three permissions into `state`.
    void refresh();

    // Grant actions. Linux has no consent prompt for the microphone: open the sound settings if
    // there are any, and read again.
    void requestMicrophone();
    // Only after the user agreed: turns on the accessibility interface, then reads again.
    void requestAccessibility();

    void relaunch();
    void finish();
    void reportRelaunchFailure(std::string message);

    OnboardingModel(OnboardingServices services, std::function<void()> onRelaunch,
                    std::function<void()> onFinish);

  private:
    void apply(const PermissionState& reading);

    OnboardingServices services_;
    std::function<void()> onRelaunch_;
    std::function<void()> onFinish_;
    Observable<std::optional<PermissionState>> state_;
    Observable<std::optional<std::string>> relaunchError_;
    bool inputMonitoringMissingAtOpen_ = false;
    bool polling_ = false;
    TaskHandle timer_;
    bool reading_ = false;
    bool readAgain_ = false;
};

}  // namespace tellwick
