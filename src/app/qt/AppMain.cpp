#include "app/qt/AppMain.h"

#include <QApplication>
#include <cstdio>

#include "app/qt/AppShell.h"
#include "app/qt/SingleInstance.h"
#include "x11/XlibThreads.h"

namespace tellwick {

int runTellwick(int argc, char** argv) {
    // The key tap, the permission reads and the injection adapters each use Xlib on threads of their
    // own. Made before any other Xlib call and kept until the shell below has joined them all.
    const XlibThreads xlibThreads;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tellwick"));
    QApplication::setDesktopFileName(QStringLiteral("tellwick"));
    // The program lives in the tray: closing Settings or sign-in must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    AppShell* shell = nullptr;
    auto claim = SingleInstance::claim(SingleInstance::defaultFolder(), [&shell] {
        if (shell) shell->anotherStart();
    });
    switch (claim.outcome) {
        case SingleInstance::Outcome::handedOver:
            std::fputs("Tellwick is already running: its Settings window has been opened.\n", stdout);
            return 0;
        case SingleInstance::Outcome::unreachable:
            std::fputs("Tellwick is already running but does not answer.\n", stderr);
            return 1;
        case SingleInstance::Outcome::first:
            break;
    }
    AppShell appShell(claim.instance.get());
    shell = &appShell;
    appShell.launch();
    return QApplication::exec();
}

}  // namespace tellwick
