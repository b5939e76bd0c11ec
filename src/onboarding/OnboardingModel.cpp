/*
 * Keeps the permission reading current. refresh runs the probe on the background runner, and apply
 * stores the result in the observable state on the main thread. Only one read runs at a time: a
 * refresh during a read sets a flag, and that flag starts one more read when the current one ends.
 * startPolling calls refresh from the ticker every pollInterval. The grant actions open a settings
 * pane or turn on accessibility, then read again.
 */
#include "onboarding/OnboardingModel.h"

#include "foundation/Log.h"
#include "foundation/OffMain.h"

namespace tellwick {

std::shared_ptr<OnboardingModel> OnboardingModel::create(OnboardingServices services,
                                                         std::function<void()> onRelaunch,
                                                         std::function<void()> onFinish) {
    auto model =
        std::make_shared<OnboardingModel>(std::move(services), std::move(onRelaunch), std::move(onFinish));
    // The first read starts only once a shared_ptr owns the model, since refresh hands
    // weak_from_this to its background job.
    model->refresh();
    return model;
}

OnboardingModel::OnboardingModel(OnboardingServices services, std::function<void()> onRelaunch,
                                 std::function<void()> onFinish)
    : services_(std::move(services)), onRelaunch_(std::move(onRelaunch)), onFinish_(std::move(onFinish)) {}

OnboardingModel::~OnboardingModel() {
    timer_.cancel();
}

bool OnboardingModel::showsRelaunchBanner() const {
    return inputMonitoringMissingAtOpen_ && state_.get() && state_.get()->inputMonitoring;
}

void OnboardingModel::startPolling() {
    timer_.cancel();
    polling_ = true;
    // The tick holds only a weak pointer, so a tick still pending after the model is gone does
    // nothing.
    timer_ = services_.ticker.every(pollInterval, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->refresh();
    });
    refresh();
}

void OnboardingModel::stopPolling() {
    timer_.cancel();
    timer_ = {};
    polling_ = false;
}

void OnboardingModel::refresh() {
    // A read that is already under way is followed by exactly one more, so a request made
    // meanwhile still sees a fresh reading.
    if (reading_) {
        readAgain_ = true;
        return;
    }
    reading_ = true;
    runOffMain(
        services_.runner, BackgroundRunner::Priority::userInitiated, services_.main, weak_from_this(),
        [probe = services_.probe] { return probe->current(); },
        [](OnboardingModel& self, Outcome<PermissionState> outcome) {
            // Cleared first, so the refresh below starts a new read instead of only setting
            // readAgain_ again.
            self.reading_ = false;
            if (outcome.ok()) {
                self.apply(outcome.value());
            } else {
                Log::app().error("Permission read failed: {}", describeFailure(outcome.error()));
            }
            if (self.readAgain_) {
                self.readAgain_ = false;
                self.refresh();
            }
        });
}

void OnboardingModel::apply(const PermissionState& reading) {
    // Only the first reading, while state is still empty, decides whether Input Monitoring was
    // missing at open; later readings never change it.
    if (!state_.get()) inputMonitoringMissingAtOpen_ = !reading.inputMonitoring;
    state_.set(reading);
}

void OnboardingModel::requestMicrophone() {
    services_.panes->open("Privacy_Microphone");
    refresh();
}

void OnboardingModel::requestAccessibility() {
    runOffMain(
        services_.runner, BackgroundRunner::Priority::userInitiated, services_.main, weak_from_this(),
        [enabler = services_.enabler] { return enabler->enable(); },
        [](OnboardingModel& self, Outcome<bool> outcome) {
            if (!outcome.ok() || !outcome.value())
                Log::app().error("Couldn't turn on the accessibility interface");
            self.refresh();
        });
}

void OnboardingModel::relaunch() {
    if (onRelaunch_) onRelaunch_();
}

void OnboardingModel::finish() {
    if (onFinish_) onFinish_();
}

void OnboardingModel::reportRelaunchFailure(std::string message) {
    relaunchError_.set(std::move(message));
}

}  // namespace tellwick
