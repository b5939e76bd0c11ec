#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/qt/HandOver.h"
#include "app/qt/SingleInstance.h"
#include "support/TempFolder.h"
#include "support/qt/QtTestApplication.h"

namespace tellwick {
namespace {

struct SingleInstanceTest : WithQtApplication, ::testing::Test {
    testing::TempFolder folder;
    QString path() const { return QString::fromStdString(folder.path().string()); }
};

TEST_F(SingleInstanceTest, ALaterStartHandsOverToTheRunningCopy) {
    int shown = 0;
    auto first = SingleInstance::claim(path(), [&] { ++shown; });
    ASSERT_EQ(first.outcome, SingleInstance::Outcome::first);
    ASSERT_NE(first.instance, nullptr);
    first.instance->answerLaterStarts();

    for (int start = 1; start <= 2; ++start) {
        auto later = SingleInstance::claim(path(), [] { ADD_FAILURE() << "a later start never listens"; });
        EXPECT_EQ(later.outcome, SingleInstance::Outcome::handedOver);
        EXPECT_EQ(later.instance, nullptr);
        ASSERT_TRUE(processEventsUntil([&] { return shown == start; })) << "start " << start;
    }

    // Once the running copy ends, the next start runs.
    first.instance.reset();
    auto next = SingleInstance::claim(path(), [] {});
    EXPECT_EQ(next.outcome, SingleInstance::Outcome::first);
}

// Without XDG_RUNTIME_DIR every display of a user shares one runtime folder: each display still
// gets a copy of its own, and a later start hands over only to its own display's copy, whatever
// form the display's name takes. (No X server answers these names: only the folder is claimed.)
TEST_F(SingleInstanceTest, EachDisplayHasItsOwnCopyInOneSharedFolder) {
    int shownOn10 = 0;
    int shownOn19 = 0;
    auto on10 = SingleInstance::claim(
        path(), [&] { ++shownOn10; }, ":9910");
    auto on19 = SingleInstance::claim(
        path(), [&] { ++shownOn19; }, ":9919");
    ASSERT_EQ(on10.outcome, SingleInstance::Outcome::first);
    ASSERT_EQ(on19.outcome, SingleInstance::Outcome::first) << "the second display handed over to the first";
    on10.instance->answerLaterStarts();
    on19.instance->answerLaterStarts();

    struct Case {
        std::string display;
        int* shown;
    };
    const Case cases[] = {{":9919", &shownOn19}, {":9910.0", &shownOn10}, {"unix:9919.1", &shownOn19}};
    for (const auto& c : cases) {
        const int before = *c.shown;
        auto later = SingleInstance::claim(
            path(), [] { ADD_FAILURE() << "a later start never listens"; }, c.display);
        EXPECT_EQ(later.outcome, SingleInstance::Outcome::handedOver) << c.display;
        EXPECT_TRUE(processEventsUntil([&] { return *c.shown == before + 1; })) << c.display;
    }
    EXPECT_EQ(shownOn10, 1);
    EXPECT_EQ(shownOn19, 2);
}

// The `tellwick` front's own hand-over, with no Qt: it reaches a copy only once that copy listens,
// only for the same display (in any of its spellings) and only in a private folder; with nothing to
// reach it says so and the full start takes over.
TEST_F(SingleInstanceTest, TheFrontHandsOverOnlyToACopyListeningForItsDisplay) {
    const std::string here = folder.path().string();
    EXPECT_FALSE(handover::tellListeningCopy(here, ":9930")) << "nothing runs yet";
    int shown = 0;
    auto running = SingleInstance::claim(
        path(), [&] { ++shown; }, ":9930");
    ASSERT_EQ(running.outcome, SingleInstance::Outcome::first);
    EXPECT_FALSE(handover::tellListeningCopy(here, ":9930"))
        << "a copy still starting is the full start's to wait for";
    running.instance->answerLaterStarts();

    struct Case {
        std::optional<std::string> display;
        bool reaches;
    };
    const Case cases[] = {{":9930", true}, {"unix:9930.1", true}, {":9931", false}, {std::nullopt, false}};
    for (const auto& c : cases) {
        const int before = shown;
        EXPECT_EQ(handover::tellListeningCopy(here, c.display), c.reaches)
            << c.display.value_or("no display");
        if (c.reaches) {
            EXPECT_TRUE(processEventsUntil([&] { return shown == before + 1; }));
        }
    }
    ASSERT_EQ(::chmod(here.c_str(), 0755), 0);
    EXPECT_FALSE(handover::tellListeningCopy(here, ":9930")) << "a folder other users can reach was used";
    ASSERT_EQ(::chmod(here.c_str(), 0700), 0);
    EXPECT_FALSE(handover::tellListeningCopy(here + "/missing", ":9930"));

    QDeadlineTimer settle(300);  // a hand-over that should not have happened, still on its way
    while (!settle.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(shown, 2);
    running.instance.reset();
    EXPECT_FALSE(handover::tellListeningCopy(here, ":9930")) << "the copy has ended";
}

TEST_F(SingleInstanceTest, OnlyTheFixedMessageOpensAnything) {
    int shown = 0;
    auto first = SingleInstance::claim(path(), [&] { ++shown; });
    ASSERT_EQ(first.outcome, SingleInstance::Outcome::first);
    first.instance->answerLaterStarts();
    for (const QByteArray& message : {QByteArray("quit\n"), QByteArray(200, 'x'), QByteArray("show")}) {
        QLocalSocket socket;
        socket.connectToServer(path() + QStringLiteral("/tellwick.socket"));
        ASSERT_TRUE(socket.waitForConnected(1000));
        socket.write(message);
        socket.waitForBytesWritten(1000);
        socket.disconnectFromServer();
    }
    QLocalSocket socket;
    socket.connectToServer(path() + QStringLiteral("/tellwick.socket"));
    ASSERT_TRUE(socket.waitForConnected(1000));
    socket.write("show\n");
    socket.waitForBytesWritten(1000);
    ASSERT_TRUE(processEventsUntil([&] { return shown > 0; }));
    QDeadlineTimer settle(300);  // anything else still on its way
    while (!settle.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(shown, 1);
}

TEST_F(SingleInstanceTest, ASocketLeftByACopyThatDiedIsReplaced) {
    QFile stale(path() + QStringLiteral("/tellwick.socket"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    int shown = 0;
    auto first = SingleInstance::claim(path(), [&] { ++shown; });
    ASSERT_EQ(first.outcome, SingleInstance::Outcome::first);
    first.instance->answerLaterStarts();
    auto later = SingleInstance::claim(path(), [] {});
    EXPECT_EQ(later.outcome, SingleInstance::Outcome::handedOver);
    EXPECT_TRUE(processEventsUntil([&] { return shown == 1; }));
}

// A folder the lock and the socket cannot safely live in is refused with the reason, and nothing is
// made in it or next to it; "already running" would send the user looking for a copy that isn't.
TEST_F(SingleInstanceTest, AFolderThatIsNotPrivateIsRefusedWithTheReason) {
    const auto dir = [&](const std::string& name, ::mode_t mode, ::uid_t owner) {
        const auto made = folder / name;
        std::filesystem::create_directory(made);
        EXPECT_EQ(::chmod(made.c_str(), mode), 0);
        EXPECT_EQ(::chown(made.c_str(), owner, ::getgid()), 0);
        return QString::fromStdString(made.string());
    };
    std::ofstream(folder / "plain-file") << "x";
    struct Case {
        QString folder;
        std::string reason;
    };
    std::vector<Case> cases = {
        {QString(), "not an absolute path"},
        {QStringLiteral("relative/folder"), "not an absolute path"},
        {path() + QStringLiteral("/plain-file"), "it is not a folder"},
        {dir("open", 0755, ::geteuid()), "other users can reach it"},
    };
    // Only root can give a folder to another user.
    if (::geteuid() == 0) cases.push_back({dir("foreign", 0700, 1), "it belongs to another user"});
    for (const auto& c : cases) {
        auto claim = SingleInstance::claim(c.folder, [] {});
        EXPECT_EQ(claim.outcome, SingleInstance::Outcome::refused) << c.folder.toStdString();
        EXPECT_NE(claim.problem.find(c.reason), std::string::npos) << claim.problem;
        EXPECT_EQ(claim.problem.find("already running"), std::string::npos) << claim.problem;
    }
    EXPECT_FALSE(std::filesystem::exists("relative")) << "a relative folder was made in the working folder";
    EXPECT_FALSE(std::filesystem::exists(folder / "open" / "tellwick.lock"));
}

// Without XDG_RUNTIME_DIR, Qt's own runtime folder under the temporary folder may already exist as
// another user's (any local user can make it): the files go to a private folder of the user's.
TEST_F(SingleInstanceTest, TheDefaultFolderIsPrivateAndAbsoluteWhenQtsRuntimeFolderIsNot) {
    struct Environment {
        std::vector<std::pair<std::string, std::optional<std::string>>> saved;
        void set(const char* name, const std::optional<std::string>& value) {
            const char* old = std::getenv(name);
            saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
        ~Environment() {
            for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
                if (it->second)
                    ::setenv(it->first.c_str(), it->second->c_str(), 1);
                else
                    ::unsetenv(it->first.c_str());
            }
        }
    } environment;
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a folder of another user's";
    environment.set("XDG_RUNTIME_DIR", std::nullopt);
    environment.set("TMPDIR", folder.path().string());
    environment.set("XDG_CACHE_HOME", (folder / "cache").string());
    const auto* user = ::getpwuid(::geteuid());
    ASSERT_NE(user, nullptr);
    const auto taken = folder / (std::string("runtime-") + user->pw_name);
    std::filesystem::create_directory(taken);
    ASSERT_EQ(::chown(taken.c_str(), 1, ::getgid()), 0);

    const QString chosen = SingleInstance::defaultFolder();
    EXPECT_TRUE(QDir::isAbsolutePath(chosen)) << chosen.toStdString();
    EXPECT_NE(chosen.toStdString(), taken.string());
    EXPECT_FALSE(SingleInstance::privateFolderProblem(chosen).has_value());
    EXPECT_EQ(SingleInstance::claim(chosen, [] {}).outcome, SingleInstance::Outcome::first);
}

}  // namespace
}  // namespace tellwick
