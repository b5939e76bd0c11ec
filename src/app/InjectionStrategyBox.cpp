/*
 * Stores the chain's reported strategy in the box, then logs it with the bundle, or "?" when
 * absent.
 */
#include "app/InjectionStrategyBox.h"

#include "foundation/Log.h"

namespace tellwick {

void recordInjectionReport(InjectionStrategyBox& box, const InjectionReport& report) {
    box.set(report.strategy);
    Log::injector().info("inject report: strategy={} bundle={}", rawValue(report.strategy),
                         report.bundleID.value_or("?"));
}

}  // namespace tellwick
