/*
 * Starts this executable detached with its arguments after the program name, then quits on the
 * next event-loop pass.
 */
#include "app/qt/ShellRelauncher.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

#include "app/qt/ProcessEndGuard.h"
#include "app/qt/SingleInstance.h"
#include "foundation/Log.h"

namespace tellwick {

bool ShellRelauncher::startNewInstance() {
    if (instance_) instance_->release();
    const bool started = QProcess::startDetached(QCoreApplication::applicationFilePath(),
                                                 QCoreApplication::arguments().mid(1));
    // A failed start takes the claim back, so later copies still hand over to this one.
    if (!started && instance_ && !instance_->reclaim()) {
        Log::app().error("relaunch failed and this copy could not take its single-instance claim back");
    }
    return started;
}

void ShellRelauncher::quitThisInstance() {
    QTimer::singleShot(0, [] { quitNow(); });
}

}  // namespace tellwick
