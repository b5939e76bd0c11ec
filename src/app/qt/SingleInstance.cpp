#include "app/qt/SingleInstance.h"

#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/qt/HandOver.h"
#include "foundation/Log.h"

namespace tellwick {
namespace {

// The lock and the socket are the display's: without XDG_RUNTIME_DIR every display of the user
// shares one folder (/tmp/runtime-<user>), and a copy on another display is no copy of this one.
QString fileStem(const std::optional<std::string>& display) {
    return QString::fromStdString(handover::fileStem(display));
}

// Tells the running copy. It takes the lock before its window system start and listens after it,
// so a copy still starting (slowly, on a busy machine) is given a while to answer.
bool tellRunningCopy(const QString& socketPath) {
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(500)) {
            socket.write(handover::kAnotherStartLine);
            const bool sent = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            return sent;
        }
        QThread::msleep(50);
    }
    return false;
}

std::string folderProblem(const QString& folder, const std::string& why) {
    return "Tellwick can't keep its single-instance lock in " + folder.toStdString() + ": " + why + ".";
}

}  // namespace

// A selection on the display, named for the user, owned by a window of a connection of its own
// for as long as this copy runs: the X server frees it when the connection closes, also when the
// process dies.
class SingleInstance::DisplayClaim {
  public:
    // Nothing when another client owns it (`refusal` says so) or when the display cannot be
    // reached (`refusal` stays empty: without X the program stops elsewhere, with its own message).
    static std::unique_ptr<DisplayClaim> take(const std::string& display, std::string& refusal) {
        int screenNumber = 0;
        xcb_connection_t* connection = xcb_connect(display.c_str(), &screenNumber);
        auto claim = std::unique_ptr<DisplayClaim>(new DisplayClaim(connection));
        if (xcb_connection_has_error(connection)) return nullptr;
        auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && roots.rem > 0; ++i) xcb_screen_next(&roots);
        if (roots.rem == 0) return nullptr;

        const std::string name = "_TELLWICK_RUNNING_U" + std::to_string(::getuid());
        auto* atomReply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
            nullptr);
        if (!atomReply) return nullptr;
        const xcb_atom_t selection = atomReply->atom;
        std::free(atomReply);

        const xcb_window_t window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, roots.data->root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        // Looked at and taken with the server held, so two copies starting together cannot both
        // find it free.
        xcb_grab_server(connection);
        if (ownerOf(connection, selection) == XCB_NONE)
            xcb_set_selection_owner(connection, window, selection, XCB_CURRENT_TIME);
        xcb_ungrab_server(connection);
        if (ownerOf(connection, selection) == window) return claim;
        if (!xcb_connection_has_error(connection))
            refusal = "Tellwick is already running on display " + display + " (for another runtime folder).";
        return nullptr;
    }

    ~DisplayClaim() { xcb_disconnect(connection_); }
    DisplayClaim(const DisplayClaim&) = delete;
    DisplayClaim& operator=(const DisplayClaim&) = delete;

  private:
    explicit DisplayClaim(xcb_connection_t* connection) : connection_(connection) {}

    static xcb_window_t ownerOf(xcb_connection_t* connection, xcb_atom_t selection) {
        auto* reply = xcb_get_selection_owner_reply(connection,
                                                    xcb_get_selection_owner(connection, selection), nullptr);
        const xcb_window_t owner = reply ? reply->owner : static_cast<xcb_window_t>(XCB_NONE);
        std::free(reply);
        return owner;
    }

    xcb_connection_t* connection_;
};

std::optional<std::string> SingleInstance::privateFolderProblem(const QString& folder) {
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return folderProblem(folder, "not an absolute path");
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        return folderProblem(folder, std::string("it cannot be made (") + std::strerror(errno) + ")");
    }
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0) return folderProblem(folder, std::strerror(errno));
    if (!S_ISDIR(info.st_mode)) return folderProblem(folder, "it is not a folder");
    if (info.st_uid != ::geteuid()) return folderProblem(folder, "it belongs to another user");
    if ((info.st_mode & 077) != 0)
        return folderProblem(folder, "other users can reach it (it is not mode 0700)");
    return std::nullopt;
}

QString SingleInstance::defaultFolder() {
    // XDG_RUNTIME_DIR, or the folder Qt makes under /tmp when the session has none. Qt answers
    // nothing when that one is unusable (another user's, say), and any user may have made it.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!privateFolderProblem(runtime)) return runtime;
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!QDir::isAbsolutePath(cache)) cache = QDir::homePath() + QStringLiteral("/.cache");
    QDir().mkpath(cache);
    return QDir(cache).filePath(QStringLiteral("tellwick-runtime"));
}

SingleInstance::Claim SingleInstance::claim(const QString& folder, std::function<void()> onAnotherStart,
                                            const std::optional<std::string>& display) {
    if (auto problem = privateFolderProblem(folder)) return {Outcome::refused, nullptr, *problem};
    const QString stem = fileStem(display);
    auto lock = std::make_unique<QLockFile>(QDir(folder).filePath(stem + QStringLiteral(".lock")));
    // The lock is held for the whole run; a lock left by a copy that died is taken over.
    lock->setStaleLockTime(0);
    const QString socketPath = QDir(folder).filePath(stem + QStringLiteral(".socket"));
    if (!lock->tryLock(0)) {
        if (lock->error() != QLockFile::LockFailedError) {
            const std::string why = lock->error() == QLockFile::PermissionError
                                        ? "permission denied"
                                        : "its lock file cannot be made";
            return {Outcome::refused, nullptr, folderProblem(folder, why)};
        }
        return {tellRunningCopy(socketPath) ? Outcome::handedOver : Outcome::unreachable, nullptr, {}};
    }
    std::unique_ptr<DisplayClaim> displayClaim;
    if (display) {
        std::string refusal;
        displayClaim = DisplayClaim::take(*display, refusal);
        if (!refusal.empty()) return {Outcome::refused, nullptr, refusal};
    }
    std::unique_ptr<SingleInstance> instance(
        new SingleInstance(std::move(lock), std::move(onAnotherStart), display));
    instance->displayClaim_ = std::move(displayClaim);
    instance->socketPath_ = socketPath;
    return {Outcome::first, std::move(instance), {}};
}

void SingleInstance::answerLaterStarts() {
    if (!listen(socketPath_))
        Log::app().error("single-instance socket unavailable: {}", server_->errorString().toStdString());
}

SingleInstance::SingleInstance(std::unique_ptr<QLockFile> lock, std::function<void()> onAnotherStart,
                               std::optional<std::string> display)
    : lock_(std::move(lock)),
      server_(std::make_unique<QLocalServer>()),
      onAnotherStart_(std::move(onAnotherStart)),
      display_(std::move(display)) {}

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
    displayClaim_.reset();
    lock_->unlock();
}

bool SingleInstance::reclaim() {
    if (!lock_->tryLock(0)) return false;
    if (display_) {
        std::string refusal;
        displayClaim_ = DisplayClaim::take(*display_, refusal);
        if (!refusal.empty()) return false;
    }
    return listen(socketPath_);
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
            if (line == handover::kAnotherStartLine && onAnotherStart_) onAnotherStart_();
        });
    }
}

}  // namespace tellwick
