#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "corrections/CorrectionEvent.h"
#include "foundation/Sleeper.h"
#include "injector/AXValueReading.h"

namespace tellwick {

// Looks for the user's edit of a freshly inserted text: reads the focused field at once, waits,
// reads it again, and reports the edit when the text around the insertion is unchanged and the
// inserted part changed by a modest amount.
class CorrectionObserver {
  public:
    static constexpr std::int64_t maxLengthDelta = 40;

    struct Options {
        // The second read comes after this many waits of `pollInterval` each (none when either is zero).
        std::int64_t pollCount = 5;
        std::chrono::milliseconds pollInterval{600};
    };

    CorrectionObserver(std::shared_ptr<AXValueReading> reader, std::shared_ptr<Sleeper> sleeper)
        : CorrectionObserver(std::move(reader), std::move(sleeper), Options{}) {}
    CorrectionObserver(std::shared_ptr<AXValueReading> reader, std::shared_ptr<Sleeper> sleeper,
                       Options options);

    // Blocks through the waits (run it on a worker thread). A stop request before, during or
    // after the waits ends it with no event and no second read.
    std::optional<CorrectionEvent> observe(const std::string& inserted, std::stop_token stop) const;

    static std::optional<CorrectionEvent> derive(std::string_view inserted,
                                                 const std::optional<std::string>& before,
                                                 const std::optional<std::string>& after, bool targetChanged);

  private:
    std::shared_ptr<AXValueReading> reader_;
    std::shared_ptr<Sleeper> sleeper_;
    Options options_;
};

}  // namespace tellwick
