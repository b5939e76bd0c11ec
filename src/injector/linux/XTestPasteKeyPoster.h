#pragma once

#include <chrono>
#include <memory>
#include <mutex>

#include "foundation/Sleeper.h"
#include "x11/X11Display.h"

namespace tellwick {

// Presses the paste shortcut of the frontmost application (Control+V, Control+Shift+V in a
// terminal, Shift+Insert in xterm) through XTest, with the left Control key, which no hotkey uses.
// Right before the keys it asks whether another client holds the keyboard, with the server held
// until they are in (see `XTestTextTyper`).
class XTestPasteKeyPoster {
  public:
    explicit XTestPasteKeyPoster(std::shared_ptr<Sleeper> sleeper,
                                 std::chrono::milliseconds drain = std::chrono::milliseconds(50));
    // False when another client holds the keyboard: no key went out. Other failures (no display,
    // no key for the shortcut) are logged.
    bool post();

  private:
    std::shared_ptr<Sleeper> sleeper_;
    std::chrono::milliseconds drain_;
    std::mutex mutex_;
    std::unique_ptr<X11Display> display_;
};

}  // namespace tellwick
