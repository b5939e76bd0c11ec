#include "app/qt/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include "foundation/Log.h"

namespace tellwick {
namespace {

constexpr char kShowMessage[] = "show\n";

QString socketPathIn(const QString& folder) {
    return QDir(folder).filePath(QStringLiteral("tellwick.socket"));
}

// Tells the running copy; it may still be starting, so the socket is given a little while to appear.
bool tellRunningCopy(const QString& socketPath) {
    QDeadlineTimer deadline(3000);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(500)) {
            socket.write(kShowMessage);
            const bool sent = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            return sent;
        }
        QThread::msleep(50);
    }
    return false;
}

}  // namespace

QString SingleInstance::defaultFolder() {
    // XDG_RUNTIME_DIR, or a private folder Qt creates under /tmp when the session has none.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

SingleInstance::Claim SingleInstance::claim(const QString& folder, std::function<void()> onAnotherStart) {
    auto lock = std::make_unique<QLockFile>(QDir(folder).filePath(QStringLiteral("tellwick.lock")));
    // The lock is held for the whole run; a lock left by a copy that died is taken over.
    lock->setStaleLockTime(0);
    const QString socketPath = socketPathIn(folder);
    if (!lock->tryLock(0)) {
        return {tellRunningCopy(socketPath) ? Outcome::handedOver : Outcome::unreachable, nullptr};
    }
    std::unique_ptr<SingleInstance> instance(new SingleInstance(std::move(lock), std::move(onAnotherStart)));
    if (!instance->listen(socketPath)) {
        Log::app().error("single-instance socket unavailable: {}",
                         instance->server_->errorString().toStdString());
    }
    return {Outcome::first, std::move(instance)};
}

SingleInstance::SingleInstance(std::unique_ptr<QLockFile> lock, std::function<void()> onAnotherStart)
    : lock_(std::move(lock)),
      server_(std::make_unique<QLocalServer>()),
      onAnotherStart_(std::move(onAnotherStart)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::listen(const QString& socketPath) {
    socketPath_ = socketPath;
    // Whoever holds the lock owns the socket name: a socket file left by a copy that died goes.
    QLocalServer::removeServer(socketPath);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::accept, Qt::UniqueConnection);
    return server_->listen(socketPath);
}

void SingleInstance::release() {
    server_->close();
    lock_->unlock();
}

bool SingleInstance::reclaim() {
    return lock_->tryLock(0) && listen(socketPath_);
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Only the one fixed line means anything; whatever else arrives is dropped.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > 64) socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(64);
            socket->disconnectFromServer();
            if (line == kShowMessage && onAnotherStart_) onAnotherStart_();
        });
    }
}

}  // namespace tellwick
