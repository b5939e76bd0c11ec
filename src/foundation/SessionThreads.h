#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace tellwick {

// Threads of their own for sessions that each block for as long as they last: a key tap's loop,
// a bus connection's poll, one dictation's connection. Starting a session starts its thread; the
// session is over when its body returns.
//
// Stopping a session requests its stop token and then calls its wake, which ends a wait the token
// cannot reach (a poll() on a descriptor, a blocking read, a loop of another library). One
// session is stopped through the stop source start() returns, without waiting for it; all of them
// by stop() or destruction, which also joins them. A thread whose body has returned is joined at
// the next start, so sessions can come and go for as long as the owner lives, and nothing outlives
// the owner. A body's (or a wake's) escaped exception is logged, as a SerialWorker job's is.
class SessionThreads {
  public:
    using Body = std::function<void(std::stop_token)>;
    using Wake = std::function<void()>;

    struct Options {
        // The name each thread shows in tools (Linux keeps 15 bytes); none when empty.
        std::string name;
    };

    SessionThreads() : SessionThreads(Options{}) {}
    explicit SessionThreads(Options options);
    // stop()
    ~SessionThreads();
    SessionThreads(const SessionThreads&) = delete;
    SessionThreads& operator=(const SessionThreads&) = delete;

    // Runs the body on a new thread. The wake runs once, on the thread that requests the session's
    // stop, right after that request. The stop source returned stops this session alone. Callable
    // from any thread, a session's own included.
    std::stop_source start(Body body, Wake wake = {});

    // Requests every session's stop, wakes each and joins them all. Sessions may be started again
    // afterwards. Never from a session's own thread: it would wait for itself.
    void stop();

  private:
    struct Session;

    const Options options_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Session>> sessions_;
};

}  // namespace tellwick
