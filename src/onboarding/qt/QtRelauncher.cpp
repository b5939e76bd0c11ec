/*
 * Implements Relauncher with Qt. It starts the same executable detached, passing the arguments
 * after the program name, and queues quit so it runs from the event loop after the current handler
 * returns.
 */
#include "onboarding/qt/QtRelauncher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QProcess>

namespace tellwick {

bool QtRelauncher::startNewInstance() {
    return QProcess::startDetached(QCoreApplication::applicationFilePath(),
                                   QCoreApplication::arguments().mid(1));
}

void QtRelauncher::quitThisInstance() {
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

}  // namespace tellwick
