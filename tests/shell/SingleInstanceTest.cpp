#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>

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

TEST_F(SingleInstanceTest, OnlyTheFixedMessageOpensAnything) {
    int shown = 0;
    auto first = SingleInstance::claim(path(), [&] { ++shown; });
    ASSERT_EQ(first.outcome, SingleInstance::Outcome::first);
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
    auto later = SingleInstance::claim(path(), [] {});
    EXPECT_EQ(later.outcome, SingleInstance::Outcome::handedOver);
    EXPECT_TRUE(processEventsUntil([&] { return shown == 1; }));
}

}  // namespace
}  // namespace tellwick
