#include "app/qt/FlushingProcessExit.h"

#include "app/qt/QuitNow.h"

namespace tellwick {

void FlushingProcessExit::exitNow() {
    quitNow();
}

}  // namespace tellwick
