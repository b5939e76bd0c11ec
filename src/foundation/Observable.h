#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tellwick {

// Ends a subscription when destroyed.
class Subscription {
  public:
    Subscription() = default;
    explicit Subscription(std::shared_ptr<void> token) : token_(std::move(token)) {}
    void reset() { token_.reset(); }
    explicit operator bool() const { return token_ != nullptr; }

  private:
    std::shared_ptr<void> token_;
};

// A published value for the views to watch. Main thread only. Every assignment notifies, even
// when the value is unchanged (the models' observers expect a notification per assignment).
// Observers may subscribe, unsubscribe or assign again from inside a notification.
template <typename T>
class Observable {
  public:
    using Observer = std::function<void(const T&)>;

    Observable() = default;
    explicit Observable(T initial) : value_(std::move(initial)) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& get() const { return value_; }

    void set(T value) {
        value_ = std::move(value);
        notify();
    }

    // The observer is called on every later assignment, until the subscription is dropped.
    [[nodiscard]] Subscription subscribe(Observer observer) {
        auto entry = std::make_shared<Observer>(std::move(observer));
        observers_.push_back(entry);
        return Subscription(entry);
    }

  private:
    void notify() {
        std::erase_if(observers_, [](const auto& weak) { return weak.expired(); });
        const auto snapshot = observers_;
        const T current = value_;
        for (const auto& weak : snapshot) {
            if (auto observer = weak.lock()) (*observer)(current);
        }
    }

    T value_{};
    std::vector<std::weak_ptr<Observer>> observers_;
};

}  // namespace tellwick
