#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace tellwick {

// An unbounded, single-consumer sequence of events: the producer sends and finally finishes;
// the consumer takes values in order until the end. When the consumer goes away (its Receiver
// is destroyed or cancels), the producer learns it through `isCancelled` and the termination
// callback, so it can stop its work.
template <typename T>
class Channel {
    struct State {
        std::mutex mutex;
        std::condition_variable_any ready;
        std::deque<T> values;
        bool finished = false;
        bool cancelled = false;
        std::function<void()> onTermination;
    };

  public:
    class Sender {
      public:
        explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}

        // False when the consumer has gone away or the channel was finished; the value is dropped.
        bool send(T value) const {
            {
                std::lock_guard lock(state_->mutex);
                if (state_->finished || state_->cancelled) return false;
                state_->values.push_back(std::move(value));
            }
            state_->ready.notify_all();
            return true;
        }
        // Ends the sequence after the values already sent. Later calls do nothing.
        void finish() const {
            std::function<void()> termination;
            {
                std::lock_guard lock(state_->mutex);
                if (state_->finished || state_->cancelled) return;
                state_->finished = true;
                termination = std::move(state_->onTermination);
            }
            state_->ready.notify_all();
            if (termination) termination();
        }
        bool isCancelled() const {
            std::lock_guard lock(state_->mutex);
            return state_->cancelled;
        }
        // Called once, on the thread that ends the sequence: by finish() or by the consumer
        // going away. Called at once when the sequence has already ended.
        void onTermination(std::function<void()> callback) const {
            {
                std::lock_guard lock(state_->mutex);
                if (!state_->finished && !state_->cancelled) {
                    state_->onTermination = std::move(callback);
                    return;
                }
            }
            if (callback) callback();
        }

      private:
        std::shared_ptr<State> state_;
    };

    class Receiver {
      public:
        explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&& other) noexcept {
            if (this != &other) {
                cancel();
                state_ = std::move(other.state_);
            }
            return *this;
        }
        Receiver(const Receiver&) = delete;
        Receiver& operator=(const Receiver&) = delete;
        ~Receiver() { cancel(); }

        // The next value, waiting for it; nothing once the sequence has ended and is drained,
        // or when the stop token is requested while waiting.
        std::optional<T> next(std::stop_token stop = {}) {
            std::unique_lock lock(state_->mutex);
            state_->ready.wait(
                lock, stop, [&] { return !state_->values.empty() || state_->finished || state_->cancelled; });
            if (state_->values.empty()) return std::nullopt;
            T value = std::move(state_->values.front());
            state_->values.pop_front();
            return value;
        }
        // The next value if one is waiting now.
        std::optional<T> tryNext() {
            std::lock_guard lock(state_->mutex);
            if (state_->values.empty()) return std::nullopt;
            T value = std::move(state_->values.front());
            state_->values.pop_front();
            return value;
        }
        // Gives up on the rest: pending values are dropped and the producer is told.
        void cancel() {
            if (!state_) return;
            std::function<void()> termination;
            {
                std::lock_guard lock(state_->mutex);
                if (state_->cancelled) return;
                state_->cancelled = true;
                state_->values.clear();
                if (!state_->finished) termination = std::move(state_->onTermination);
            }
            state_->ready.notify_all();
            if (termination) termination();
        }

      private:
        std::shared_ptr<State> state_;
    };

    static std::pair<Sender, Receiver> make() {
        auto state = std::make_shared<State>();
        return {Sender(state), Receiver(state)};
    }
};

}  // namespace tellwick
