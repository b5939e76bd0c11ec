/*
 * A scripted HttpTransport. perform records the request and copies the current script under one
 * mutex, then plays the script on the calling thread. Meanwhile a test thread reads the record and
 * counter, or waits on the hanging and returned flags through the same mutex and condition
 * variable. Neither flag is ever cleared, so each wait sees the first hang or return in the fake's
 * lifetime.
 */
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/HttpTransport.h"

namespace tellwick::testing {

// Answers each request with a scripted head and body pieces, then optionally a failure or a hang
// that lasts until the caller's stop. Records every request.
class FakeHttpTransport final : public HttpTransport {
  public:
    struct Script {
        std::optional<int> status = 200;  // nothing: the failure comes before any head
        std::vector<std::string> pieces;
        std::optional<TransportError> failure;  // after the pieces
        bool hang = false;                      // after the pieces, until stopped
    };

    void setScript(Script script) {
        std::lock_guard lock(mutex_);
        script_ = std::move(script);
    }
    std::vector<HttpRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::size_t piecesTaken() const {
        std::lock_guard lock(mutex_);
        return piecesTaken_;
    }
    // Both waits give up after 5 seconds and return false, so a test can fail instead of hanging.
    bool waitUntilHanging() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return hanging_; });
    }
    bool waitUntilReturned() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return returned_; });
    }

    // The script is copied under the lock so that a concurrent setScript cannot tear it. It is
    // played outside the lock because play locks the same non-recursive mutex itself.
    std::optional<TransportError> perform(const HttpRequest& request, Handlers handlers,
                                          std::stop_token stop) override {
        Script script;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            script = script_;
        }
        auto result = play(script, handlers, stop);
        {
            std::lock_guard lock(mutex_);
            returned_ = true;
        }
        changed_.notify_all();
        return result;
    }

  private:
    // Stop is checked before each piece, and a piece is counted before it is handed over, so the
    // piece on which the client gives up is counted. onBody returning false ends the transfer with
    // no error.
    std::optional<TransportError> play(const Script& script, Handlers& handlers, std::stop_token stop) {
        if (!script.status) return script.failure;
        handlers.onHead(HttpResponseHead{*script.status, {}});
        for (const auto& piece : script.pieces) {
            if (stop.stop_requested()) return TransportError{"curl", 42, "Callback aborted", false, true};
            {
                std::lock_guard lock(mutex_);
                ++piecesTaken_;
            }
            if (!handlers.onBody(piece)) return std::nullopt;
        }
        if (script.hang) {
            std::unique_lock lock(mutex_);
            hanging_ = true;
            changed_.notify_all();
            // The predicate is never true, so this returns only once stop is requested. This
            // stop_token overload is why changed_ is a condition_variable_any.
            changed_.wait(lock, stop, [] { return false; });
            return TransportError{"curl", 42, "Callback aborted", false, true};
        }
        return script.failure;
    }

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    Script script_;
    std::vector<HttpRequest> requests_;
    std::size_t piecesTaken_ = 0;
    bool hanging_ = false;
    bool returned_ = false;
};

}  // namespace tellwick::testing
