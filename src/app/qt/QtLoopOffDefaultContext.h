#pragma once

#include "foundation/StartupEnvironment.h"

namespace tellwick {

// Makes the Qt application object made after this call run a loop of Qt's own instead of GLib's
// default main context. libatspi attaches the connection it opens to an application on that
// context before the AT-SPI reader (`SystemAXValueReader`) can move it to its own; a loop running
// the context in that moment takes replies the reader waits for and runs libatspi's handlers
// beside the reader's thread. With no loop on it, the connection waits there untouched until the
// reader takes it. The setting goes into `environment`, to be taken back once the application
// object exists.
void keepQtLoopOffDefaultContext(StartupEnvironment& environment);

}  // namespace tellwick
