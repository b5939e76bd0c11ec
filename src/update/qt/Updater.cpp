/*
 * Lets the user ask, on the main thread, whether a newer build exists. checkForUpdates either
 * explains how to update when there is no checker, or runs the checker off the main thread and
 * passes its outcome, with any failure turned into a failed result, to show. show builds one
 * message box per result kind. present is the single path every box takes: it closes the box still
 * on screen, makes the new one delete itself on close, and keeps a guarded pointer to it.
 */
#include "update/qt/Updater.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "foundation/Log.h"
#include "foundation/OffMain.h"

namespace tellwick {

Updater::Updater(std::shared_ptr<UpdateChecker> checker, Build build, BackgroundRunner& runner,
                 MainExecutor& main, UrlOpener openUrl)
    : checker_(std::move(checker)),
      build_(std::move(build)),
      runner_(runner),
      main_(main),
      openUrl_(std::move(openUrl)) {
    // An empty opener is replaced so the download button can always call openUrl_; calling an
    // empty std::function would throw.
    if (!openUrl_) openUrl_ = [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); };
}

Updater::~Updater() {
    // box_ is a QPointer, so data() is null once the box has closed and deleted itself, and
    // deleting null does nothing.
    delete box_.data();
}

void Updater::checkForUpdates() {
    if (!checker_) {
        // A running copy only hands a new start over to itself, so the update needs a quit first.
        const QString text =
            build_.checkoutFolder.isEmpty()
                ? QStringLiteral(
                      "Tellwick %1 is installed. Updates are delivered through the package "
                      "manager that installed it.")
                      .arg(build_.version)
                : QStringLiteral(
                      "Tellwick %1 was built from the source checkout in %2. To update it, quit "
                      "Tellwick, run \u201Cgit pull\u201D in that folder, then \u201Cscripts/run\u201D.")
                      .arg(build_.version, build_.checkoutFolder);
        auto* box =
            new QMessageBox(QMessageBox::Information, QStringLiteral("Tellwick"), text, QMessageBox::Ok);
        box->setTextFormat(Qt::PlainText);
        box->setTextInteractionFlags(Qt::TextSelectableByMouse);
        present(box);
        return;
    }
    // One check at a time: a second click while one runs waits for its answer.
    if (checking_) return;
    checking_ = true;
    runOffMain(
        runner_, BackgroundRunner::Priority::userInitiated, main_, lifetime_,
        [checker = checker_](std::stop_token stop) { return checker->check(stop); },
        [this](Outcome<UpdateCheckResult> outcome) {
            // Cleared on the main thread before the box shows, so the next click starts a fresh
            // check.
            checking_ = false;
            // A failed outcome becomes a failed result with empty version and URL, carrying the
            // failure's description as its reason.
            show(outcome.ok()
                     ? outcome.value()
                     : UpdateCheckResult{
                           UpdateCheckResult::Kind::failed, {}, {}, describeFailure(outcome.error())});
        });
}

void Updater::show(const UpdateCheckResult& result) {
    switch (result.kind) {
        case UpdateCheckResult::Kind::upToDate:
            present(new QMessageBox(QMessageBox::Information, QStringLiteral("Tellwick"),
                                    QStringLiteral("You're up to date."), QMessageBox::Ok));
            return;
        case UpdateCheckResult::Kind::available: {
            auto* box = new QMessageBox(
                QMessageBox::Information, QStringLiteral("Tellwick"),
                QStringLiteral("Tellwick %1 is available.").arg(QString::fromStdString(result.version)),
                QMessageBox::NoButton);
            box->setTextFormat(Qt::PlainText);
            auto* open = box->addButton(QStringLiteral("Open Download Page"), QMessageBox::AcceptRole);
            box->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
            box->setDefaultButton(open);
            const QString url = QString::fromStdString(result.url);
            // Only the "Open Download Page" button opens the URL; "Later" just closes the box.
            connect(box, &QMessageBox::buttonClicked, this, [this, open, url](QAbstractButton* clicked) {
                if (clicked == open) openUrl_(url);
            });
            present(box);
            return;
        }
        case UpdateCheckResult::Kind::failed:
            // The reason goes only to the log; the box shows generic text.
            Log::app().error("Update check failed: {}", result.reason);
            present(new QMessageBox(QMessageBox::Warning, QStringLiteral("Tellwick"),
                                    QStringLiteral("Couldn't check for updates."), QMessageBox::Ok));
            return;
    }
}

void Updater::present(QMessageBox* box) {
    // The previous box deletes itself as it closes, so at most one update box stays open.
    if (box_) box_->close();
    box->setObjectName(QStringLiteral("updateBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box_ = box;
    // open() shows the box and returns at once, unlike exec().
    box->open();
}

}  // namespace tellwick
