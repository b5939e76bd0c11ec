#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Sleeper.h"
#include "injector/AXFieldReading.h"
#include "injector/AccessibilityAuthorizing.h"
#include "injector/InjectionReport.h"
#include "injector/InjectionStrategy.h"
#include "injector/Injector.h"
#include "injector/InputCatchUp.h"
#include "injector/KeyboardGrabCheck.h"
#include "injector/LandingWatch.h"
#include "injector/StrategyOverrides.h"

namespace tellwick {

// Built-in orders by frontmost application identifier (WM_CLASS class names).
const std::map<std::string, std::vector<InjectionStrategyKind>>& perAppStrategyOrder();
const std::vector<InjectionStrategyKind>& defaultStrategyOrder();

// The injector the application uses: tries the techniques in the order chosen for the
// frontmost application and checks each by reading the focused field back. It moves on only
// while the field is exactly as before, so a text never lands twice. Any read during the
// request that shows the field holding the text (a technique's own look included) is its landing.
class ChainOrchestrator final : public Injector {
  public:
    using Report = std::function<void(const InjectionReport&)>;

    struct Options {
        // Two strategies of one kind: the first wins.
        std::vector<std::shared_ptr<InjectionStrategy>> strategies;
        std::shared_ptr<StrategyOverrides> overrides;
        std::shared_ptr<AXFieldReading> reader;
        std::shared_ptr<AccessibilityAuthorizing> authorizer;
        std::shared_ptr<Sleeper> sleeper;
        // What every wait's bound is measured on (tests give it virtual time).
        UptimeClock clock = systemUptimeClock();
        // Told which technique landed (or could not be checked) for which application.
        Report report;
        // How the field is read back after a technique has posted.
        LandingTiming landing;
        // Asked right before each technique posts; none: not asked.
        std::shared_ptr<KeyboardGrabCheck> grabCheck;
        // Asked once a technique has posted, unless its own look already showed the text: the field
        // is judged only once the window has handled all of the input. None: not asked.
        std::shared_ptr<InputCatchUp> catchUp;
    };

    explicit ChainOrchestrator(Options options);

    InjectionOutcome inject(const std::string& text, std::stop_token stop) override;

  private:
    std::vector<InjectionStrategyKind> orderFor(const std::optional<std::string>& bundleID);

    std::map<InjectionStrategyKind, std::shared_ptr<InjectionStrategy>> strategies_;
    std::shared_ptr<StrategyOverrides> overrides_;
    std::shared_ptr<AXFieldReading> reader_;
    std::shared_ptr<AccessibilityAuthorizing> authorizer_;
    LandingTiming timing_;
    Report report_;
    std::shared_ptr<Sleeper> sleeper_;
    UptimeClock clock_;
    std::shared_ptr<KeyboardGrabCheck> grabCheck_;
    std::shared_ptr<InputCatchUp> catchUp_;
};

}  // namespace tellwick
