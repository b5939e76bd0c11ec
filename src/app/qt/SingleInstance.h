#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

namespace tellwick {

// Keeps Tellwick to one running copy per user. The first start holds a lock file and listens on a
// local socket in a private folder (the user's runtime folder); a later start finds the lock taken,
// tells the running copy through the socket, and ends.
class SingleInstance final : public QObject {
  public:
    enum class Outcome {
        // This is the running copy now.
        first,
        // Another copy runs and was told; this start should end.
        handedOver,
        // Another copy holds the lock but could not be reached.
        unreachable,
    };

    struct Claim {
        Outcome outcome;
        // Present for `first`: keep it for the life of the process.
        std::unique_ptr<SingleInstance> instance;
    };

    // `folder` must exist and be private to the user. `onAnotherStart` runs on the main thread each
    // time a later start hands over.
    static Claim claim(const QString& folder, std::function<void()> onAnotherStart);
    // The user's runtime folder for these files (created private when missing).
    static QString defaultFolder();

    ~SingleInstance() override;

    // Lets a new copy become the running one (a relaunch): stops listening and drops the lock.
    void release();
    // Takes the lock and listens again after a release whose new copy did not start.
    bool reclaim();

  private:
    SingleInstance(std::unique_ptr<QLockFile> lock, std::function<void()> onAnotherStart);
    bool listen(const QString& socketPath);
    void accept();

    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
    QString socketPath_;
    std::function<void()> onAnotherStart_;
};

}  // namespace tellwick
