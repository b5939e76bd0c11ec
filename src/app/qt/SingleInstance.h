#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLocalServer;
class QLockFile;

namespace tellwick {

// Keeps Tellwick to one running copy per user and X display. The first start on a display holds
// that display's lock file and listens on its local socket in a private folder (the user's runtime
// folder); a later start on the same display finds the lock taken, tells the running copy through
// the socket, and ends, while a start on another display runs a copy of its own. The hotkey and the
// keystrokes belong to the display rather than to that folder, so the first start also owns a
// selection on the display for the user: a copy started with another runtime folder (another
// login shell, say) finds it owned and ends too.
//
// The claim needs no application object and no window system connection, so a start that only
// hands over ends before either is made; the running copy answers later starts once its event
// loop exists (answerLaterStarts), and a later start waits a little for that.
class SingleInstance final : public QObject {
  public:
    enum class Outcome {
        // This is the running copy now.
        first,
        // Another copy runs and was told; this start should end.
        handedOver,
        // Another copy holds the lock but could not be reached.
        unreachable,
        // This start cannot run: `problem` says why (another copy on the display, a folder that is
        // not private, a lock file that cannot be made).
        refused,
    };

    struct Claim {
        Outcome outcome;
        // Present for `first`: keep it for the life of the process.
        std::unique_ptr<SingleInstance> instance;
        // For `refused`: one sentence for the terminal.
        std::string problem;
    };

    // `folder` must be private to the user (it is checked); `display` names the X display to claim
    // as well, none to claim no display. `onAnotherStart` runs on the main thread each time a later
    // start hands over, from answerLaterStarts() on.
    static Claim claim(const QString& folder, std::function<void()> onAnotherStart,
                       const std::optional<std::string>& display = std::nullopt);
    // The user's runtime folder for these files when it is private to the user, else a private
    // folder of Tellwick's own under the user's cache folder (created 0700 when missing). Never a
    // relative path.
    static QString defaultFolder();
    // Why `folder` cannot hold the files (not absolute, not a folder, another user's, open to
    // others); nothing when it can. A missing folder is created private first.
    static std::optional<std::string> privateFolderProblem(const QString& folder);

    ~SingleInstance() override;

    // Listens for later starts; needs the Qt application object. Until then a later start waits.
    void answerLaterStarts();

    // Lets a new copy become the running one (a relaunch): stops listening, drops the lock and
    // gives the display up.
    void release();
    // Takes the lock, the display and listens again after a release whose new copy did not start.
    bool reclaim();

    class DisplayClaim;

  private:
    SingleInstance(std::unique_ptr<QLockFile> lock, std::function<void()> onAnotherStart,
                   std::optional<std::string> display);
    bool listen(const QString& socketPath);
    void accept();

    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
    QString socketPath_;
    std::function<void()> onAnotherStart_;
    std::optional<std::string> display_;
    std::unique_ptr<DisplayClaim> displayClaim_;
};

}  // namespace tellwick
