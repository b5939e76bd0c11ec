/*
 * Exercises Updater, the Qt side of the update check, with a manual background runner and a manual
 * main executor, so each test decides when the check runs and when its answer reaches the main
 * thread. ScriptedChecker returns a fixed answer and counts its calls, and the opener records URLs
 * instead of opening them. Each test builds an Updater with a checker (or none), a version and a
 * checkout folder, then calls checkForUpdates. It drains the runner and then the main executor,
 * and inspects the message box. Every box shown is also saved as a screenshot under
 * TELLWICK_SCREENSHOT_DIR.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>

#include "foundation/Log.h"
#include "foundation/ManualMainExecutor.h"
#include "support/qt/QtTestApplication.h"
#include "update/qt/Updater.h"

namespace tellwick {
namespace {

using Kind = UpdateCheckResult::Kind;

// Ignores the stop token and returns answer as set. The call count lets a test prove that a second
// click starts no second check.
class ScriptedChecker final : public UpdateChecker {
  public:
    UpdateCheckResult check(std::stop_token) override {
        ++checks;
        return answer;
    }
    UpdateCheckResult answer;
    int checks = 0;
};

void screenshot(QWidget& widget, const char* name) {
    QDir().mkpath(QStringLiteral(TELLWICK_SCREENSHOT_DIR));
    // Pending events are processed before the grab, so the saved image shows the box as it would
    // be drawn. A failed save ends only this helper, through the ASSERT.
    QCoreApplication::processEvents();
    ASSERT_TRUE(widget.grab().save(QStringLiteral(TELLWICK_SCREENSHOT_DIR "/") + name));
}

// Returns the first button whose text matches exactly, or null, so a caller can assert that the
// button exists before clicking it.
QAbstractButton* buttonNamed(QMessageBox& box, const QString& text) {
    for (auto* b : box.buttons())
        if (b->text() == text) return b;
    return nullptr;
}

// Nothing passed to runner or main runs until the test calls runAll or runPending.
struct UpdaterTest : ::testing::Test, WithQtApplication {
    ManualBackgroundRunner runner;
    ManualMainExecutor main;
    std::vector<QString> opened;
    Updater::UrlOpener opener = [this](const QString& url) { opened.push_back(url); };
};

// With no checker, the box appears at once and no background work is queued (pendingCount stays
// 0). An empty checkout folder gives the package-manager text, and a non-empty one names the
// folder. That folder contains markup and an ampersand, so the box must use plain text for them to
// appear literally.
TEST_F(UpdaterTest, WithoutAFeedTheBoxSaysHowThisBuildIsUpdated) {
    struct Case {
        QString checkout;
        QString text;
        const char* screenshot;
    };
    const Case cases[] = {
        {{},
         "Tellwick 0.1.0 is installed. Updates are delivered through the package manager that installed it.",
         "update-no-feed.png"},
        {"/home/ann/src/<b>tell</b> & wick",
         "Tellwick 0.1.0 was built from the source checkout in /home/ann/src/<b>tell</b> & wick. To update "
         "it, "
         "quit Tellwick, run \u201Cgit pull\u201D in that folder, then \u201Cscripts/run\u201D.",
         "update-checkout.png"},
    };
    for (const auto& c : cases) {
        Updater updater(nullptr, {"0.1.0", c.checkout}, runner, main, opener);
        updater.checkForUpdates();
        ASSERT_NE(updater.box(), nullptr);
        EXPECT_TRUE(updater.box()->isVisible());
        EXPECT_EQ(updater.box()->text(), c.text);
        EXPECT_EQ(updater.box()->textFormat(), Qt::PlainText) << "a folder's name is not markup";
        EXPECT_EQ(runner.pendingCount(), 0u);
        screenshot(*updater.box(), c.screenshot);
    }
}

// The box appears only after the runner has run the check and the main executor has delivered the
// answer. A second click made while the check is pending must not start another check. The log
// line "Update check failed: " plus the reason is expected only for a failed answer.
TEST_F(UpdaterTest, EachAnswerOfTheFeedHasItsBox) {
    struct Case {
        UpdateCheckResult answer;
        QString text;
        const char* screenshot;
    };
    const Case cases[] = {
        {{Kind::upToDate, {}, {}, {}}, "You're up to date.", "update-up-to-date.png"},
        {{Kind::available, "1.5.0", "https://tellwick.example/download", {}},
         "Tellwick 1.5.0 is available.",
         "update-available.png"},
        {{Kind::failed, {}, {}, "transfer failed: Couldn't connect to server"},
         "Couldn't check for updates.",
         "update-failed.png"},
    };
    for (const auto& c : cases) {
        Log::Capture capture;
        auto checker = std::make_shared<ScriptedChecker>();
        checker->answer = c.answer;
        Updater updater(checker, {"1.4.2", {}}, runner, main, opener);
        updater.checkForUpdates();
        updater.checkForUpdates();  // a second click while the first check runs
        EXPECT_EQ(updater.box(), nullptr) << "no box before the answer";
        // runAll runs the check, and runPending hands its answer to the main thread. The order
        // matters, since the answer exists only after the check.
        runner.runAll();
        main.runPending();
        EXPECT_EQ(checker->checks, 1);
        ASSERT_NE(updater.box(), nullptr);
        EXPECT_EQ(updater.box()->text(), c.text);
        screenshot(*updater.box(), c.screenshot);
        EXPECT_EQ(capture.hasLine("app", "Update check failed: " + c.answer.reason),
                  c.answer.kind == Kind::failed);
    }
}

// Clicking "Later" opens nothing. Clicking "Open Download Page" passes the answer's URL to the
// opener exactly once.
TEST_F(UpdaterTest, OnlyOpenDownloadPageOpensTheFeedsPage) {
    for (const bool open : {false, true}) {
        opened.clear();
        auto checker = std::make_shared<ScriptedChecker>();
        checker->answer = {Kind::available, "1.5.0", "https://tellwick.example/download", {}};
        Updater updater(checker, {"1.4.2", {}}, runner, main, opener);
        updater.checkForUpdates();
        runner.runAll();
        main.runPending();
        ASSERT_NE(updater.box(), nullptr);
        auto* button = buttonNamed(*updater.box(), open ? "Open Download Page" : "Later");
        ASSERT_NE(button, nullptr);
        button->click();
        EXPECT_EQ(opened,
                  open ? std::vector<QString>{"https://tellwick.example/download"} : std::vector<QString>{});
    }
}

// The Updater is destroyed before its check runs. The check still runs once, and its reply still
// reaches the main executor as one task, which runs without a box to show.
TEST_F(UpdaterTest, AnAnswerThatArrivesAfterTheUpdaterIsGoneIsDropped) {
    auto checker = std::make_shared<ScriptedChecker>();
    checker->answer = {Kind::upToDate, {}, {}, {}};
    {
        Updater updater(checker, {"1.4.2", {}}, runner, main, opener);
        updater.checkForUpdates();
    }
    runner.runAll();
    // runPending returns the number of tasks it ran.
    EXPECT_EQ(main.runPending(), 1u);
    EXPECT_EQ(checker->checks, 1);
}

}  // namespace
}  // namespace tellwick
