#pragma once

#include <Qt>

namespace tellwick {

// The keys that close one of the application's windows, as they close a dialog: Escape and Ctrl+W.
// The windows are plain widgets (a QDialog would take Return for itself), so each one asks this
// of the key presses its children leave unhandled; a field that uses Escape itself keeps it.
inline bool closesWindow(QKeyCombination keys) {
    return keys == QKeyCombination(Qt::Key_Escape) || keys == QKeyCombination(Qt::ControlModifier, Qt::Key_W);
}

}  // namespace tellwick
