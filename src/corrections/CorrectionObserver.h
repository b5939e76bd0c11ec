#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "corrections/CorrectionEvent.h"
#include "foundation/Sleeper.h"
#include "injector/AXValueReading.h"

namespace tellwick {

// Looks for the user's edit of a freshly inserted text: reads the focused field at once, waits,
// reads it again, and reports the edit when the text around the insertion is unchanged and the
// inserted part changed by a modest amount.
class CorrectionObserver {
  public:
    static constexpr std::int64_t defaultPollCount = 5;
    static constexpr std::uint64_t defaultPollIntervalNs = 600'000'000;
    static constexpr std::int64_t maxLengthDelta = 40;

    CorrectionObserver(std::shared_ptr<AXValueReading> reader, std::int64_t pollCount,
                       std::uint64_t pollIntervalNs, std::shared_ptr<Sleeper> sleeper);

    // Blocks through the waits (run it on a worker thread). A stop request before, during or
    // after the waits ends it with no event and no second read.
    std::optional<CorrectionEvent> observe(const std::string& inserted, std::stop_token stop) const;

    static std::optional<CorrectionEvent> derive(std::string_view inserted,
                                                 const std::optional<std::string>& before,
                                                 const std::optional<std::string>& after, bool targetChanged);

  private:
    std::shared_ptr<AXValueReading> reader_;
    std::int64_t pollCount_;
    std::uint64_t pollIntervalNs_;
    std::shared_ptr<Sleeper> sleeper_;
};

}  // namespace tellwick
