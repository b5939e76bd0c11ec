#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "hotkey/KeyboardTapPlatform.h"
#include "hotkey/linux/X11KeyboardTap.h"

namespace tellwick {

// The tap thread's loop: one poll() over the X connection and an eventfd that carries performed
// blocks. It sleeps until a key event or a block arrives; nothing wakes it periodically.
class X11TapRunLoop final : public TapRunLoop {
  public:
    X11TapRunLoop();
    ~X11TapRunLoop() override;
    X11TapRunLoop(const X11TapRunLoop&) = delete;
    X11TapRunLoop& operator=(const X11TapRunLoop&) = delete;

    KeyboardTap* installTap(FlagsHandler onFlagsChanged) override;
    std::string installFailure() const override { return installFailure_; }
    void run() override;
    void perform(std::function<void()> block) override;
    void stop() override;

  private:
    void wake();
    void takeWakeups();

    int eventFd_;
    std::unique_ptr<X11KeyboardTap> tap_;  // loop thread only
    std::string installFailure_;           // loop thread only
    std::mutex mutex_;
    std::deque<std::function<void()>> blocks_;
    bool stopped_ = false;
};

}  // namespace tellwick
