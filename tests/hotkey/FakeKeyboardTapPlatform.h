#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "hotkey/KeyboardTapPlatform.h"
#include "hotkey/WakeNotifier.h"

namespace tellwick::testing {

// A real loop with a scripted tap, served on the manager's own tap thread: the test decides whether
// taps install and plays flags words on the tap's thread.
class FakeKeyboardTapPlatform final : public KeyboardTapPlatform {
  public:
    class Tap final : public KeyboardTap {
      public:
        void enable() override { ++enableCount; }
        std::atomic<int> enableCount{0};
    };

    class Loop final : public TapRunLoop {
      public:
        explicit Loop(FakeKeyboardTapPlatform& platform) : platform_(platform) {}
        KeyboardTap* installTap(FlagsHandler onFlagsChanged) override {
            if (!platform_.admitTap()) return nullptr;
            handler_ = std::move(onFlagsChanged);
            tap_ = std::make_unique<Tap>();
            return tap_.get();
        }
        void run() override {
            std::unique_lock lock(mutex_);
            for (;;) {
                changed_.wait(lock, [&] { return stopped_ || lost_ || !blocks_.empty(); });
                if (stopped_ || lost_) return;
                auto block = std::move(blocks_.front());
                blocks_.pop_front();
                lock.unlock();
                block();
                lock.lock();
            }
        }
        void perform(std::function<void()> block) override {
            std::lock_guard lock(mutex_);
            blocks_.push_back(std::move(block));
            changed_.notify_all();
        }
        void stop() override {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            changed_.notify_all();
        }
        // The desktop connection broke: run() ends by itself.
        void lose() {
            std::lock_guard lock(mutex_);
            lost_ = true;
            changed_.notify_all();
        }
        // On the loop's thread, as the desktop would deliver it.
        void playFlags(std::uint64_t flags) {
            perform([this, flags] { handler_(flags); });
        }
        Tap* tap() const { return tap_.get(); }

      private:
        FakeKeyboardTapPlatform& platform_;
        FlagsHandler handler_;
        std::unique_ptr<Tap> tap_;
        std::mutex mutex_;
        std::condition_variable changed_;
        std::deque<std::function<void()>> blocks_;
        bool stopped_ = false;
        bool lost_ = false;
    };

    bool granted = true;
    int requestCount = 0;

    bool preflightListenEventAccess() override { return granted; }
    void requestListenEventAccess() override { ++requestCount; }
    // One loop for each tap thread, made as the thread starts.
    std::shared_ptr<TapRunLoop> makeRunLoop() override {
        auto loop = std::make_shared<Loop>(*this);
        std::lock_guard lock(mutex_);
        ++threadsStarted_;
        loops_.push_back(loop);
        return loop;
    }

    // The next taps are refused (true) or created (false).
    void refuseTaps(bool refuse) {
        std::lock_guard lock(mutex_);
        refuse_ = refuse;
    }
    // While held, tap creation waits, as a slow display connection would.
    void holdInstalls(bool hold) {
        std::lock_guard lock(mutex_);
        hold_ = hold;
        changed_.notify_all();
    }
    int threadsStarted() {
        std::lock_guard lock(mutex_);
        return threadsStarted_;
    }
    int installsWaiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    std::shared_ptr<Loop> lastLoop() {
        std::lock_guard lock(mutex_);
        return loops_.empty() ? nullptr : loops_.back();
    }

  private:
    bool admitTap() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !hold_; });
        --waiting_;
        return !refuse_;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool refuse_ = false;
    bool hold_ = false;
    int waiting_ = 0;
    int threadsStarted_ = 0;
    std::vector<std::shared_ptr<Loop>> loops_;
};

class FakeWakeNotifier final : public WakeNotifier {
  public:
    Subscription observeDidWake(std::function<void()> handler) override {
        auto entry = std::make_shared<std::function<void()>>(std::move(handler));
        handlers_.push_back(entry);
        return Subscription(entry);
    }
    // The machine woke: every live observer runs, on the calling thread.
    void wake() {
        for (auto& weak : handlers_)
            if (auto handler = weak.lock()) (*handler)();
    }
    std::size_t liveObservers() const {
        std::size_t n = 0;
        for (auto& weak : handlers_) n += !weak.expired();
        return n;
    }

  private:
    std::vector<std::weak_ptr<std::function<void()>>> handlers_;
};

}  // namespace tellwick::testing
