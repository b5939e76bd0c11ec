#include "support/qt/QtTestApplication.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QInputDevice>
#include <cstdlib>

namespace tellwick {

QApplication& qtTestApplication(const char* platform) {
    static QApplication* application = [platform] {
        ::setenv("QT_QPA_PLATFORM", platform, 1);
        // Key and mouse events register Qt's devices in a process-wide list. Made before the static
        // application, the list outlives it; made later, it is gone when the application deletes
        // its devices at exit, and the process crashes on its way out.
        QInputDevice::devices();
        static int argc = 1;
        static char name[] = "tellwick";
        static char* argv[] = {name, nullptr};
        static QApplication instance(argc, argv);
        return &instance;
    }();
    return *application;
}

bool processEventsUntil(const std::function<bool()>& condition) {
    QDeadlineTimer deadline(5000);
    while (!condition() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

}  // namespace tellwick

// Fontconfig keeps the font patterns it hands to Qt's font database for the life of the process
// and never frees them, and Qt's GUI library keeps the font engines it made (FreeType faces,
// glyph caches) in a per-thread cache that outlives the leak check; LeakSanitizer would fail every
// test that lays out text. Only allocations made inside those two libraries are exempt: a widget
// the code under test leaks is still reported where that code allocated it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libQt6Gui.so\n";
}
