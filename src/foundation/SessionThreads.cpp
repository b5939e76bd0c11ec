#include "foundation/SessionThreads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <iterator>
#include <optional>
#include <thread>

#include "foundation/Log.h"
#include "foundation/OffMain.h"
#include "foundation/SerialWorker.h"
#include "foundation/ThreadName.h"

namespace tellwick {

struct SessionThreads::Session {
    std::atomic<bool> ended{false};  // the body has returned; joining does not wait for it
    std::jthread thread;
    // Runs the wake when the thread's stop is requested, by whoever requests it.
    std::optional<std::stop_callback<Wake>> wake;
};

SessionThreads::SessionThreads(Options options) : options_(std::move(options)) {}

SessionThreads::~SessionThreads() {
    stop();
}

std::stop_source SessionThreads::start(Body body, Wake wake) {
    auto session = std::make_unique<Session>();
    Session* self = session.get();  // freed only after its thread is joined
    session->thread =
        std::jthread([self, name = options_.name, body = std::move(body)](std::stop_token stop) {
            nameCurrentThread(name);
            runGuarded(body, stop);
            self->ended = true;
        });
    if (wake) {
        // A wake that throws would end the program from inside request_stop().
        session->wake.emplace(session->thread.get_stop_token(), [wake = std::move(wake)] {
            try {
                wake();
            } catch (...) {
                Log::app().error("session wake failed: {}", describeFailure(std::current_exception()));
            }
        });
    }
    std::stop_source source = session->thread.get_stop_source();

    std::vector<std::unique_ptr<Session>> ended;
    {
        std::lock_guard lock(mutex_);
        auto firstEnded = std::stable_partition(sessions_.begin(), sessions_.end(),
                                                [](const auto& s) { return !s->ended; });
        std::move(firstEnded, sessions_.end(), std::back_inserter(ended));
        sessions_.erase(firstEnded, sessions_.end());
        sessions_.push_back(std::move(session));
    }
    for (auto& done : ended) done->thread.join();  // their bodies have returned
    return source;
}

void SessionThreads::stop() {
    std::vector<std::unique_ptr<Session>> sessions;
    {
        std::lock_guard lock(mutex_);
        sessions.swap(sessions_);
    }
    // Every session hears its stop before the first join, so none waits for another to end.
    for (auto& session : sessions) session->thread.request_stop();
    for (auto& session : sessions) session->thread.join();
}

}  // namespace tellwick
