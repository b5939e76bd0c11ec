#pragma once

class QApplication;

namespace tellwick {

// The one QApplication of the test program, on Qt's offscreen platform so the tests need no
// display. Created on first use.
QApplication& qtTestApplication();

// A base for test fixtures whose members are widgets: the application exists before them.
struct WithQtApplication {
    WithQtApplication() { qtTestApplication(); }
};

}  // namespace tellwick
