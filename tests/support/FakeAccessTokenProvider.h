#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <string>

#include "foundation/AccessTokenProvider.h"

namespace tellwick::testing {

// A token provider for tests: answers a fixed token or throws a set failure, and can hold its
// callers until released (or until their stop token is requested).
class FakeAccessTokenProvider final : public AccessTokenProvider {
  public:
    explicit FakeAccessTokenProvider(std::string token = "test-token") : token_(std::move(token)) {}

    void setToken(std::string token) {
        std::lock_guard lock(mutex_);
        token_ = std::move(token);
    }
    void setFailure(std::exception_ptr failure) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(failure);
    }
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    std::size_t calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Blocks until `count` callers are waiting in a hold, or 5 s passed.
    bool waitForHeldCallers(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return waiting_ >= count; });
    }

    std::string accessToken(std::stop_token stop) override {
        std::unique_lock lock(mutex_);
        ++calls_;
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, stop, [&] { return !held_; });
        --waiting_;
        if (stop.stop_requested()) throw std::runtime_error("token wait cancelled");
        if (failure_) std::rethrow_exception(failure_);
        return token_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::string token_;
    std::exception_ptr failure_;
    bool held_ = false;
    std::size_t calls_ = 0;
    std::size_t waiting_ = 0;
};

}  // namespace tellwick::testing
