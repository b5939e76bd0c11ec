/*
 * Checks SessionThreads, which runs each session body on its own thread with a stop token and an
 * optional wake callback. stop() and the destructor request stop on every session, call each wake
 * and join the threads. A session's own stop source stops and wakes only that one. Doorbell is an
 * eventfd wait that only ring() ends, and Blocked records what one session observed while waiting
 * on it.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "foundation/Log.h"
#include "foundation/SessionThreads.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;

// A wait that no stop token reaches, as a poll() on a bus or display connection is: only a ring
// ends it.
class Doorbell {
  public:
    // The eventfd counter starts at 0, so poll reports it readable only after a ring adds to the
    // counter.
    Doorbell() : fd_(eventfd(0, EFD_CLOEXEC)) {}
    ~Doorbell() { close(fd_); }
    Doorbell(const Doorbell&) = delete;
    Doorbell& operator=(const Doorbell&) = delete;

    void ring() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof one);
    }
    // True when rung; false after 10 s (only a failing test waits that long).
    bool await() {
        pollfd fd{fd_, POLLIN, 0};
        // poll returns 1 when the descriptor is readable and 0 when the 10000 ms timeout passes.
        return poll(&fd, 1, 10000) == 1;
    }

  private:
    int fd_;
};

// What one blocked session saw.
struct Blocked {
    Doorbell bell;
    std::promise<void> waiting;
    std::atomic<bool> rung{false};
    std::atomic<bool> stopSeen{false};
    std::atomic<bool> ended{false};
    std::atomic<int> wakes{0};
    std::thread::id wakeThread;

    // Waits until the body is running, so a later stop always finds the body inside await rather
    // than not yet started.
    std::stop_source startOn(SessionThreads& threads) {
        auto source = threads.start(
            [this](std::stop_token stop) {
                waiting.set_value();
                rung = bell.await();
                // Read after the wait ends. True here means stop was already requested when the
                // wake rang the bell.
                stopSeen = stop.stop_requested();
                ended = true;
            },
            [this] {
                wakeThread = std::this_thread::get_id();
                ++wakes;
                bell.ring();
            });
        waiting.get_future().wait();
        return source;
    }
};

TEST(SessionThreadsTest, StoppingOrDestroyingRequestsStopWakesEachBlockedSessionAndJoinsIt) {
    for (const bool byDestruction : {false, true}) {
        std::array<Blocked, 2> sessions;
        std::optional<SessionThreads> threads(std::in_place);
        for (auto& session : sessions) session.startOn(*threads);
        if (byDestruction) {
            // Resetting the optional runs the destructor, which must do everything stop() does
            // before it returns.
            threads.reset();
        } else {
            threads->stop();
        }
        for (auto& session : sessions) {
            EXPECT_TRUE(session.ended) << "joined: the body is over when " << (byDestruction ? "~" : "stop");
            EXPECT_TRUE(session.rung) << "the wake reached a wait the stop token cannot";
            EXPECT_TRUE(session.stopSeen) << "the stop is requested before the wake";
            EXPECT_EQ(session.wakes, 1);
        }
    }
}

TEST(SessionThreadsTest, ASessionsStopSourceStopsItAloneWakingItOnTheRequestingThread) {
    SessionThreads threads;
    std::array<Blocked, 2> sessions;
    auto first = sessions[0].startOn(threads);
    sessions[1].startOn(threads);

    // request_stop returns true only for the call that first requests stop. The wake runs
    // synchronously inside that call.
    EXPECT_TRUE(first.request_stop());
    EXPECT_EQ(sessions[0].wakes, 1) << "woken inside request_stop()";
    EXPECT_EQ(sessions[0].wakeThread, std::this_thread::get_id());
    EXPECT_EQ(sessions[1].wakes, 0) << "the other session goes on";

    threads.stop();
    EXPECT_TRUE(sessions[0].rung && sessions[0].stopSeen);
    EXPECT_TRUE(sessions[1].rung && sessions[1].stopSeen);
    // stop() on a session already stopped by its own source does not call its wake a second time.
    EXPECT_EQ(sessions[0].wakes, 1) << "a session is woken once";
    EXPECT_EQ(sessions[1].wakes, 1);
}

TEST(SessionThreadsTest, SessionsComeAndGoAndStartAgainAfterStopOnNamedThreads) {
    SessionThreads threads(SessionThreads::Options{.name = "tellwick-test"});
    const auto runOne = [&] {
        std::promise<std::string> name;
        auto seen = name.get_future();
        threads.start([&name](std::stop_token) {
            std::array<char, 16> buffer{};
            // Linux thread names are at most 15 characters plus the terminating NUL, hence the
            // 16-byte buffer. tellwick-test fits.
            pthread_getname_np(pthread_self(), buffer.data(), buffer.size());
            name.set_value(buffer.data());
        });
        return seen.wait_for(10s) == std::future_status::ready ? seen.get() : "did not run";
    };
    // Each start joins the sessions that ended before it.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(runOne(), "tellwick-test") << i;
    threads.stop();
    // A second stop() with nothing running must return without failing.
    threads.stop();
    EXPECT_EQ(runOne(), "tellwick-test") << "a session starts after stop()";

    Blocked blocked;
    blocked.startOn(threads);
    threads.stop();
    EXPECT_TRUE(blocked.rung && blocked.stopSeen);
}

// An exception leaving a session's thread (or its wake, inside request_stop) would end the
// program: it is a fault of that session, logged, and the others go on.
TEST(SessionThreadsTest, AnExceptionEscapingABodyOrAWakeIsLogged) {
    Log::Capture capture;
    SessionThreads threads;
    // This body throws at once, yet the other session must still run and be woken.
    threads.start([](std::stop_token) { throw std::runtime_error("bus gone"); });
    Doorbell bell;
    std::promise<void> waiting;
    std::atomic<bool> rung{false};
    threads.start(
        [&](std::stop_token) {
            waiting.set_value();
            rung = bell.await();
        },
        [&] {
            bell.ring();
            // The wake rings before throwing, so the body still ends. The exception is logged
            // instead of leaving request_stop.
            throw std::runtime_error("descriptor closed");
        });
    waiting.get_future().wait();
    threads.stop();
    EXPECT_TRUE(rung);
    EXPECT_TRUE(capture.hasLine("app", "background job failed: bus gone"));
    EXPECT_TRUE(capture.hasLine("app", "session wake failed: descriptor closed"));
}

}  // namespace
}  // namespace tellwick
