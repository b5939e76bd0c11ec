#pragma once

#include <QIcon>

namespace tellwick {

// The microphone icon of the tray item and the windows (shipped in data/tellwick.svg).
QIcon appIcon();

}  // namespace tellwick
