/*
 * Builds a catch-up check for the active window: ask opens the display lazily, finds the active
 * window and, if it lists _NET_WM_PING, sends one ping. The returned Ping keeps the mutex locked
 * until it is destroyed.
 */
#include "injector/linux/X11InputCatchUp.h"

#include <optional>

#include "injector/linux/X11ActiveWindow.h"
#include "injector/linux/X11WindowPing.h"

namespace tellwick {

class X11InputCatchUp::Ping final : public InputCatchUp::Check {
  public:
    Ping(std::unique_lock<std::mutex> lock, X11Display& display, unsigned long window)
        : lock_(std::move(lock)), display_(display), ping_(display, window) {
        // A failed send marks the window gone, which also counts as caught up.
        answered_ = ping_.send() != X11WindowPing::Answer::pending;
    }

    bool caughtUp() override {
        // A lost connection cannot bring the answer: nothing is left to wait for.
        if (!answered_) answered_ = display_.lost() || ping_.poll() != X11WindowPing::Answer::pending;
        return answered_;
    }

  private:
    // Held for the check's whole life, so no second ask can use the shared display meanwhile.
    std::unique_lock<std::mutex> lock_;
    X11Display& display_;
    X11WindowPing ping_;
    bool answered_ = false;
};

std::unique_ptr<InputCatchUp::Check> X11InputCatchUp::ask() {
    std::unique_lock lock(mutex_);
    if (!display_) display_ = X11Display::open();
    if (!display_ || display_->lost()) return nullptr;
    const auto active = X11ActiveWindow::query(*display_);
    if (!active || !X11WindowPing::answersPings(*display_, active->window)) return nullptr;
    return std::make_unique<Ping>(std::move(lock), *display_, active->window);
}

}  // namespace tellwick
