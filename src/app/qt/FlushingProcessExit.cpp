/*
 * Carries out the core's process exit by handing it straight to quitNow.
 */
#include "app/qt/FlushingProcessExit.h"

#include "app/qt/ProcessEndGuard.h"

namespace tellwick {

void FlushingProcessExit::exitNow() {
    quitNow();
}

}  // namespace tellwick
