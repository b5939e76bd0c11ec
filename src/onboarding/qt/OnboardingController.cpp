/*
 * Hosts the onboarding window: the first present() creates the model and the view, and later calls
 * reuse them. The model's relaunch and finish requests come back to this controller through
 * callbacks. Those callbacks hold a tracker of lifetime_, so they do nothing once the controller
 * has been destroyed. The window stays hidden until the model's state holds a first reading; a
 * one-shot subscription then centres it and shows it. Closing the window stops polling, and the
 * next present() starts it again.
 */
#include "onboarding/qt/OnboardingController.h"

#include <QGuiApplication>
#include <QScreen>

#include "foundation/Log.h"
#include "onboarding/qt/OnboardingView.h"

namespace tellwick {

OnboardingController::OnboardingController(OnboardingServices services,
                                           std::shared_ptr<Relauncher> relauncher)
    : services_(std::move(services)), relauncher_(std::move(relauncher)) {}

OnboardingController::~OnboardingController() {
    // The window goes first: it watches the model.
    window_.reset();
    model_.reset();
}

void OnboardingController::present() {
    // A repeat call keeps the existing window and model; polling restarts because closing the
    // window stopped it.
    if (window_) {
        bringToFront();
        if (model_) model_->startPolling();
        return;
    }
    // Both model callbacks capture this tracker and check it before touching the controller.
    const auto alive = lifetime_.tracker();
    model_ = OnboardingModel::create(
        services_,
        [this, alive] {
            if (!alive.expired()) relaunch();
        },
        [this, alive] {
            if (!alive.expired()) finish();
        });
    window_ = std::make_unique<OnboardingView>(model_);
    // Capturing this alone is enough here: the controller owns window_ and its destructor resets
    // the window before anything else.
    window_->onClosed = [this] {
        if (model_) model_->stopPolling();
    };
    // The window opens with its first reading, so it never shows rows without an answer.
    firstReading_ = model_->state().subscribe([this](const std::optional<PermissionState>& state) {
        if (!state) return;
        // Resetting the subscription here means only the first non-empty reading centres and
        // raises the window; later readings just re-render the view.
        firstReading_.reset();
        // Without a primary screen the window keeps Qt's default position and is still brought to
        // front.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = window_->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window_->move(frame.topLeft());
        }
        bringToFront();
    });
    // Polling starts only after the subscription exists, so a reading that startPolling delivers
    // at once still reaches it.
    model_->startPolling();
}

void OnboardingController::bringToFront() {
    // The window stays hidden while the model's state is still empty; the first-reading
    // subscription calls this again once a reading arrives.
    if (!window_ || (model_ && !model_->state().get())) return;
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void OnboardingController::finish() {
    if (model_) model_->stopPolling();
    if (window_) window_->close();
}

void OnboardingController::relaunch() {
    // This instance quits only when the new process actually started; otherwise it stays up and
    // the model is given a message to show.
    if (relauncher_->startNewInstance()) {
        relauncher_->quitThisInstance();
        return;
    }
    Log::app().error("Relaunch failed: the new instance did not start");
    if (model_)
        model_->reportRelaunchFailure(
            "Couldn't start Tellwick again. Quit Tellwick and open it again to finish enabling the hotkey.");
}

}  // namespace tellwick
