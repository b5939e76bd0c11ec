#pragma once

#include <functional>
#include <optional>
#include <string>

#include "corrections/CorrectionDiff.h"
#include "corrections/CorrectionEvent.h"
#include "foundation/Clock.h"
#include "store/LocalStore.h"

namespace tellwick {

// Stores an observed edit as a correction row with its token diff, while the user keeps
// transcript retention on. Never throws: every failure is logged and answered with false.
class CorrectionRecorder {
  public:
    // retentionEnabled is asked at every recording, on the recording thread.
    CorrectionRecorder(LocalStore store, std::function<bool()> retentionEnabled, WallClock clock,
                       IdMaker makeID);

    // Blocks until the row is written. The dictation id, when given, must name a dictation_log
    // row already written or queued on the store before this call.
    bool record(const CorrectionEvent& event, const std::optional<std::string>& dictationID) const;
    // The same with the diff already computed for the event (the suggester needs it too).
    bool record(const CorrectionEvent& event, const CorrectionDiff& diff,
                const std::optional<std::string>& dictationID) const;

  private:
    bool retained() const;
    bool write(const CorrectionEvent& event, const CorrectionDiff& diff,
               const std::optional<std::string>& dictationID) const;

    LocalStore store_;
    std::function<bool()> retentionEnabled_;
    WallClock clock_;
    IdMaker makeID_;
};

}  // namespace tellwick
