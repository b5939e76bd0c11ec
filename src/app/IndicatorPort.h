#pragma once

#include <memory>
#include <string>

#include "indicator/IndicatorController.h"
#include "indicator/IndicatorState.h"

namespace tellwick {

// Seam for the shell: the floating indicator. The shell hands in an IndicatorControllerPort over
// its IndicatorController (built with the Qt panel). Main thread only.
class IndicatorPort {
  public:
    virtual ~IndicatorPort() = default;
    virtual void show(const IndicatorState& state) = 0;
    virtual void setLevel(float level) = 0;
    virtual void setTranscript(std::string transcript) = 0;
};

// The port over the real controller, which it owns.
class IndicatorControllerPort final : public IndicatorPort {
  public:
    explicit IndicatorControllerPort(std::unique_ptr<IndicatorController> controller)
        : controller_(std::move(controller)) {}

    void show(const IndicatorState& state) override { controller_->show(state); }
    void setLevel(float level) override { controller_->setLevel(level); }
    void setTranscript(std::string transcript) override { controller_->setTranscript(std::move(transcript)); }

    IndicatorController& controller() { return *controller_; }

  private:
    std::unique_ptr<IndicatorController> controller_;
};

}  // namespace tellwick
