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
