#pragma once

#include <Qt>

namespace tellwick::testing {

// The keys a window closes on, and a plain letter that must reach the focused field instead.
struct WindowCloseKeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool closes;
};

inline constexpr WindowCloseKeyCase kWindowCloseKeyCases[] = {
    {"Escape", Qt::Key_Escape, Qt::NoModifier, true},
    {"Ctrl+W", Qt::Key_W, Qt::ControlModifier, true},
    {"w", Qt::Key_W, Qt::NoModifier, false},
};

}  // namespace tellwick::testing
