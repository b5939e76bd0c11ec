#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "foundation/BackgroundRunner.h"
#include "foundation/MainExecutor.h"
#include "foundation/MainThreadHop.h"
#include "update/UpdateChecker.h"

class QMessageBox;

namespace tellwick {

// How the shell hosts "Check for Updates…": it builds one Updater at launch (its `updater`
// member; before that the menu item does nothing) with makeBuildUpdateChecker() and the build's
// version and checkout, and the menu item calls checkForUpdates(). Without a checker (no feed set
// at build time) an information box says which version is installed and how to update it: for a
// build from a checkout, quit, pull and `scripts/run` there; otherwise through the package
// manager. With one, the check runs off the main thread and its answer shows in a box:
// up to date, a newer version with a button to its download page, or a failure. There are no
// scheduled checks. Main thread only.
class Updater final : public QObject {
  public:
    using UrlOpener = std::function<void(const QString& url)>;
    struct Build {
        QString version;
        // The source checkout it was built from; empty for a packaged build.
        QString checkoutFolder;
    };

    // `checker` may be null. The runner and executor must outlive the updater. `openUrl` defaults
    // to the desktop's browser.
    Updater(std::shared_ptr<UpdateChecker> checker, Build build, BackgroundRunner& runner, MainExecutor& main,
            UrlOpener openUrl = {});
    ~Updater() override;

    void checkForUpdates();

    // The box on screen, if any.
    QMessageBox* box() const { return box_; }

  private:
    void show(const UpdateCheckResult& result);
    void present(QMessageBox* box);

    std::shared_ptr<UpdateChecker> checker_;
    Build build_;
    BackgroundRunner& runner_;
    MainExecutor& main_;
    UrlOpener openUrl_;
    QPointer<QMessageBox> box_;
    bool checking_ = false;
    Lifetime lifetime_;
};

}  // namespace tellwick
