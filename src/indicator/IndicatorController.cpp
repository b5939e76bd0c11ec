/*
 * Turns each IndicatorState into model updates and panel moves. show() cancels any pending hide
 * and stores the state in the model the view watches. It then either takes the panel off screen
 * and resets level and transcript, or places it on the screen under the pointer and brings it
 * forward. Notices and errors also schedule a delayed show(hidden) on the main executor.
 */
#include "indicator/IndicatorController.h"

#include "foundation/Log.h"
#include "indicator/IndicatorPlacement.h"

namespace tellwick {

// model_ must exist before panel_ because the factory gets a reference to it; their declaration
// order in the class makes that so.
IndicatorController::IndicatorController(const PanelFactory& makePanel,
                                         std::unique_ptr<IndicatorScreens> screens, MainExecutor& mainThread)
    : model_(std::make_unique<IndicatorModel>()),
      panel_(makePanel(*model_)),
      screens_(std::move(screens)),
      mainThread_(mainThread) {}

IndicatorController::~IndicatorController() {
    // Cancelling here keeps the scheduled hide from calling show() on a destroyed controller.
    if (autoHideTask_) autoHideTask_->cancel();
}

void IndicatorController::show(const IndicatorState& state) {
    if (autoHideTask_) autoHideTask_->cancel();
    autoHideTask_.reset();
    // The model gets the new state first, so the view redraws for every kind, hidden included.
    model_->state.set(state);
    switch (state.kind()) {
        case IndicatorState::Kind::notice:
        case IndicatorState::Kind::error:
            startAutoHide();
            break;
        case IndicatorState::Kind::hidden:
            // Hidden returns early, skipping placement and orderFront, and clears level and
            // transcript so the next recording starts from nothing.
            panel_->orderOut();
            model_->level.set(0.0f);
            model_->transcript.set(std::string());
            Log::indicator().info("Indicator hidden");
            return;
        case IndicatorState::Kind::recording:
            // A new recording drops the old transcript; processing keeps it, so the pill goes on
            // showing the text being processed.
            model_->transcript.set(std::string());
            break;
        case IndicatorState::Kind::processing:
            break;
    }
    reposition();
    panel_->orderFront();
    Log::indicator().info("Indicator -> {}", state.description());
}

void IndicatorController::setLevel(float level) {
    model_->level.set(level);
}

void IndicatorController::setTranscript(std::string transcript) {
    model_->transcript.set(std::move(transcript));
}

void IndicatorController::startAutoHide() {
    // A cancelled task never runs, so a superseded hide cannot hide a newer state.
    autoHideTask_ =
        postAfterIfAlive(mainThread_, autoHideDelay, lifetime_, [this] { show(IndicatorState::hidden()); });
}

void IndicatorController::reposition() {
    const auto areas = screens_->usableAreas();
    // With no screens reported, the panel stays where it last was.
    if (areas.empty()) return;
    auto main = screens_->mainScreen();
    // A missing or out-of-range index falls back to the first area: mainScreen 3 with two areas
    // uses areas[0].
    if (!main || *main >= areas.size()) main = 0;
    const auto target = IndicatorPlacement::screenFrame(screens_->pointer(), areas, areas[*main]);
    panel_->moveTo(IndicatorPlacement::origin(target, panel_->size(), IndicatorPlacement::bottomOffset));
}

}  // namespace tellwick
