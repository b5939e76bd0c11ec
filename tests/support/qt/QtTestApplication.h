#pragma once

#include <functional>

class QApplication;

namespace tellwick {

// The one QApplication of the program, created on first use on the given Qt platform: by default
// the offscreen one, so that tests need no display.
QApplication& qtTestApplication(const char* platform = "offscreen");

// Runs the event loop until the condition holds or five seconds pass; returns the condition.
bool processEventsUntil(const std::function<bool()>& condition);

// A base for test fixtures whose members are widgets: the application exists before them.
struct WithQtApplication {
    WithQtApplication() { qtTestApplication(); }
};

}  // namespace tellwick
