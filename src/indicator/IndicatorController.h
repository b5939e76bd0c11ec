#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/MainExecutor.h"
#include "foundation/MainThreadHop.h"
#include "indicator/IndicatorModel.h"
#include "indicator/IndicatorPanel.h"
#include "indicator/IndicatorPort.h"
#include "indicator/IndicatorScreens.h"
#include "indicator/IndicatorState.h"

namespace tellwick {

// Drives the indicator panel: shows states, places the panel under the pointer and hides
// notices and errors by themselves. Main thread only.
class IndicatorController final : public IndicatorPort {
  public:
    // Builds the panel around the model, which the panel's view renders.
    using PanelFactory = std::function<std::unique_ptr<IndicatorPanel>(IndicatorModel&)>;

    static constexpr std::chrono::milliseconds autoHideDelay{2500};

    // `mainThread` schedules the automatic hide; its delays must keep counting while the computer
    // sleeps, so that a notice shown before a suspend does not linger after the resume.
    IndicatorController(const PanelFactory& makePanel, std::unique_ptr<IndicatorScreens> screens,
                        MainExecutor& mainThread);
    ~IndicatorController() override;
    IndicatorController(const IndicatorController&) = delete;
    IndicatorController& operator=(const IndicatorController&) = delete;

    // Any call cancels a pending automatic hide: the latest state always wins.
    void show(const IndicatorState& state) override;
    // Neither shows, hides nor moves the panel.
    void setLevel(float level) override;
    void setTranscript(std::string transcript) override;

    IndicatorModel& model() { return *model_; }

  private:
    void reposition();
    void startAutoHide();

    std::unique_ptr<IndicatorModel> model_;
    std::unique_ptr<IndicatorPanel> panel_;
    std::unique_ptr<IndicatorScreens> screens_;
    MainExecutor& mainThread_;
    std::optional<TaskHandle> autoHideTask_;
    // A hide that fires after the controller is gone does nothing.
    Lifetime lifetime_;
};

}  // namespace tellwick
