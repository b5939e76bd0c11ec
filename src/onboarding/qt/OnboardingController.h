#pragma once

#include <memory>

#include "foundation/MainThreadHop.h"
#include "foundation/Observable.h"
#include "onboarding/OnboardingModel.h"
#include "onboarding/Relauncher.h"

namespace tellwick {

class OnboardingView;

// How the shell hosts onboarding: it owns one OnboardingController for the life of the process
// and calls present() at launch when a permission is missing. present() may be called again: the
// same window comes back and the permissions are read at once. The window appears as soon as the
// first reading has arrived (a few milliseconds). Closing the window stops the once-a-second
// poll; finish() ("Continue"/"Start dictating") stops it and closes the window. "Relaunch" quits
// this instance only when the new one started; otherwise the window shows why and stays.
// Main thread only.
class OnboardingController {
  public:
    OnboardingController(OnboardingServices services, std::shared_ptr<Relauncher> relauncher);
    ~OnboardingController();
    OnboardingController(const OnboardingController&) = delete;
    OnboardingController& operator=(const OnboardingController&) = delete;

    void present();
    void finish();
    void relaunch();

    // Nothing before the first present().
    OnboardingView* window() const { return window_.get(); }
    OnboardingModel* model() const { return model_.get(); }

  private:
    void bringToFront();

    OnboardingServices services_;
    std::shared_ptr<Relauncher> relauncher_;
    std::shared_ptr<OnboardingModel> model_;
    std::unique_ptr<OnboardingView> window_;
    Subscription firstReading_;
    Lifetime lifetime_;
};

}  // namespace tellwick
