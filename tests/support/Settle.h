#pragma once

#include "foundation/BackgroundRunner.h"
#include "foundation/ManualMainExecutor.h"

namespace tellwick::testing {

// Runs the background jobs, then the main thread's due tasks, until neither has any left; virtual
// time stands still meanwhile.
inline void settle(ManualBackgroundRunner& background, ManualMainExecutor& main) {
    while (background.runAll() + main.runPending() > 0) {
    }
}

}  // namespace tellwick::testing
