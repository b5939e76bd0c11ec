#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "recognition/WebSocketConnection.h"

namespace tellwick::testing {

// An in-memory WebSocket: records what the client sends, hands it what the test pushes.
class FakeWebSocketConnection final : public WebSocketConnection {
  public:
    struct Sent {
        bool text;
        std::string data;
        bool operator==(const Sent&) const = default;
    };

    // The (n+1)-th binary send and every later one fail, with this failure.
    void failBinaryAfter(std::size_t successes,
                         WebSocketFailure failure = {"fake", 32, "Broken pipe", std::nullopt, false}) {
        std::lock_guard lock(mutex_);
        binaryBudget_ = successes;
        binaryFailure_ = std::move(failure);
    }
    // Waits (real time, 5 s at most) until a binary send has failed.
    bool waitForAFailedBinarySend() const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return failedBinarySends_ > 0; });
    }
    void push(WebSocketMessage message) {
        {
            std::lock_guard lock(mutex_);
            incoming_.push_back(std::move(message));
        }
        changed_.notify_all();
    }
    void pushText(std::string text) { push(WebSocketMessage{true, std::move(text)}); }
    void fail(WebSocketFailure failure) {
        {
            std::lock_guard lock(mutex_);
            failure_ = std::move(failure);
        }
        changed_.notify_all();
    }

    std::vector<Sent> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    std::optional<std::uint16_t> closeCode() const {
        std::lock_guard lock(mutex_);
        return closeCode_;
    }
    std::size_t receivesStarted() const {
        std::lock_guard lock(mutex_);
        return receives_;
    }
    // Waits (real time, 5 s at most) until the predicate holds over what was sent.
    template <typename Predicate>
    bool waitUntil(Predicate predicate) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return predicate(sent_, closeCode_); });
    }

    std::optional<WebSocketFailure> sendText(std::string_view text) override { return send(true, text); }
    std::optional<WebSocketFailure> sendBinary(std::string_view bytes) override { return send(false, bytes); }

    std::variant<WebSocketMessage, WebSocketFailure> receive() override {
        std::unique_lock lock(mutex_);
        ++receives_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !incoming_.empty() || failure_ || closeCode_; });
        if (!incoming_.empty()) {
            auto message = std::move(incoming_.front());
            incoming_.pop_front();
            return message;
        }
        if (failure_) return *failure_;
        return WebSocketFailure{"fake", 1, "closed by the client", std::nullopt, true};
    }

    void close(std::uint16_t code) override {
        {
            std::lock_guard lock(mutex_);
            if (!closeCode_) closeCode_ = code;
        }
        changed_.notify_all();
    }
    void awaitClosed() override {
        std::lock_guard lock(mutex_);
        if (closeCode_) closeAwaited_ = true;
    }
    // Whether the client waited for the closing handshake after starting it.
    bool closeAwaited() const {
        std::lock_guard lock(mutex_);
        return closeAwaited_;
    }

  private:
    std::optional<WebSocketFailure> send(bool text, std::string_view data) {
        std::lock_guard lock(mutex_);
        if (closeCode_) return WebSocketFailure{"fake", 2, "sent after close", std::nullopt, true};
        if (!text) {
            if (binaryBudget_ == 0) {
                ++failedBinarySends_;
                changed_.notify_all();
                return binaryFailure_;
            }
            if (binaryBudget_ != kUnlimited) --binaryBudget_;
        }
        sent_.push_back(Sent{text, std::string(data)});
        changed_.notify_all();
        return std::nullopt;
    }

    static constexpr std::size_t kUnlimited = static_cast<std::size_t>(-1);
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Sent> sent_;
    std::deque<WebSocketMessage> incoming_;
    std::optional<WebSocketFailure> failure_;
    std::optional<std::uint16_t> closeCode_;
    bool closeAwaited_ = false;
    std::size_t binaryBudget_ = kUnlimited;
    WebSocketFailure binaryFailure_;
    std::size_t failedBinarySends_ = 0;
    std::size_t receives_ = 0;
};

// Hands out the connections the test queued, in order, or the failure it set.
class FakeWebSocketConnector final : public WebSocketConnector {
  public:
    std::shared_ptr<FakeWebSocketConnection> expectConnection() {
        auto connection = std::make_shared<FakeWebSocketConnection>();
        std::lock_guard lock(mutex_);
        ready_.push_back(connection);
        return connection;
    }
    void setFailure(WebSocketFailure failure) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(failure);
    }
    std::vector<std::string> urls() const {
        std::lock_guard lock(mutex_);
        return urls_;
    }

    std::variant<std::shared_ptr<WebSocketConnection>, WebSocketFailure> connect(const std::string& url,
                                                                                 std::stop_token) override {
        std::lock_guard lock(mutex_);
        urls_.push_back(url);
        if (failure_) return *failure_;
        if (ready_.empty()) return WebSocketFailure{"fake", 111, "Connection refused", std::nullopt, false};
        auto connection = ready_.front();
        ready_.pop_front();
        return std::shared_ptr<WebSocketConnection>(connection);
    }

  private:
    mutable std::mutex mutex_;
    std::deque<std::shared_ptr<FakeWebSocketConnection>> ready_;
    std::optional<WebSocketFailure> failure_;
    std::vector<std::string> urls_;
};

}  // namespace tellwick::testing
