#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "injector/KeyboardGrabCheck.h"
#include "injector/linux/X11KeyboardProbe.h"
#include "x11/X11Display.h"

namespace tellwick {

// The chain's question before each technique, asked on a display of its own (see
// `X11KeyboardProbe`).
class X11KeyboardGrabCheck final : public KeyboardGrabCheck {
  public:
    X11KeyboardGrabCheck() = default;
    X11KeyboardGrabCheck(const X11KeyboardGrabCheck&) = delete;
    X11KeyboardGrabCheck& operator=(const X11KeyboardGrabCheck&) = delete;

    // False where the display cannot be reached: nothing can be typed there either.
    bool heldByAnother() override;

  private:
    std::mutex mutex_;
    // Opened at the first question, not at start-up.
    std::unique_ptr<X11Display> display_;
    std::optional<X11KeyboardProbe> probe_;
};

}  // namespace tellwick
