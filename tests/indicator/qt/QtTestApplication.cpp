#include "qt/QtTestApplication.h"

#include <QApplication>

#include <cstdlib>

namespace tellwick {

QApplication& qtTestApplication() {
    static QApplication* application = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "indicator_qt_tests";
        static char* argv[] = {name, nullptr};
        static QApplication instance(argc, argv);
        return &instance;
    }();
    return *application;
}

}  // namespace tellwick

// Fontconfig keeps the font patterns it hands to Qt's font database for the life of the process
// and never frees them; LeakSanitizer would fail every test that lays out text. Only that
// library's allocations are exempt.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
