#pragma once

#include "app/ProcessExit.h"

namespace tellwick {

// Quit: every log category flushed, then the process ends at once.
class FlushingProcessExit final : public ProcessExit {
  public:
    void exitNow() override;
};

}  // namespace tellwick
