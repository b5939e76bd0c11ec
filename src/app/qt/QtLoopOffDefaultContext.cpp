/*
 * Sets QT_NO_GLIB=1 in the startup environment, so Qt skips its GLib dispatcher.
 */
#include "app/qt/QtLoopOffDefaultContext.h"

namespace tellwick {

void keepQtLoopOffDefaultContext(StartupEnvironment& environment) {
    environment.set("QT_NO_GLIB", "1");
}

}  // namespace tellwick
