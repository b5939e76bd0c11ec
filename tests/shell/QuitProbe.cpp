// Quits the way the tray's Quit does while a worker thread is stuck in a blocking read that no
// stop request can end (a capture, tap, recognition or network wait). Everything it writes goes to
// stdout so that the test sees the flushed log line.
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <future>

#include "app/qt/AppIcon.h"
#include "app/qt/ProcessEndGuard.h"
#include "app/qt/TrayMenu.h"
#include "foundation/Log.h"
#include "foundation/SerialWorker.h"

int main(int argc, char** argv) {
    ::dup2(STDOUT_FILENO, STDERR_FILENO);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    int neverWritten[2];
    if (::pipe(neverWritten) != 0) return 2;
    tellwick::SerialWorker worker;  // its destructor would join the stuck thread
    std::promise<void> blocked;
    worker.post([&](std::stop_token) {
        blocked.set_value();
        char byte;
        (void)::read(neverWritten[0], &byte, 1);
    });
    blocked.get_future().wait();

    tellwick::TrayMenu tray(tellwick::appIcon(), QStringLiteral("Tellwick"));
    tray.setItems(
        {{tellwick::TrayMenuItem::Kind::action, "Quit", true, "Ctrl+Q", [] { tellwick::quitNow(); }}});
    QTimer::singleShot(0, [&] {
        tellwick::Log::app().info("quit probe: choosing Quit with a worker stuck in a read");
        tray.actions().front()->trigger();
    });
    QApplication::exec();
    return 3;  // Quit did not end the process
}
