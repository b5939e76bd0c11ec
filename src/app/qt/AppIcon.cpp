/*
 * Loads the application icon from a fixed path in Qt's resource system.
 */
#include "app/qt/AppIcon.h"

namespace tellwick {

QIcon appIcon() {
    return QIcon(QStringLiteral(":/icons/tellwick.svg"));
}

}  // namespace tellwick
