#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "hotkey/KeyboardTapPlatform.h"

namespace tellwick {

// Listens to raw key presses and releases on the X server's root window (XInput 2.1 or newer,
// master devices only, so each key comes once) over a display connection of its own, and turns
// the five side-specific modifier keys into the device bits of a flags word. Keys are matched by
// keycode, found from the keyboard's physical key names, so the layout does not matter. Used on
// one thread only.
class X11KeyboardTap final : public KeyboardTap {
  public:
    // Nothing when the display cannot be opened, XInput 2.1 is missing or the selection fails;
    // `failure` then holds the log line that says which.
    static std::unique_ptr<X11KeyboardTap> open(TapRunLoop::FlagsHandler onFlagsChanged,
                                                std::string& failure);
    ~X11KeyboardTap() override;
    X11KeyboardTap(const X11KeyboardTap&) = delete;
    X11KeyboardTap& operator=(const X11KeyboardTap&) = delete;

    // Selects the events again and reports a key that went up or down while nothing was heard.
    void enable() override;

    // The connection to poll; -1 once the server has gone away.
    int fileDescriptor() const;
    // Handles every event that has arrived, without blocking.
    void dispatch();

    class Connection;
    // Only open() can make a Connection.
    explicit X11KeyboardTap(std::unique_ptr<Connection> connection);

  private:
    std::unique_ptr<Connection> connection_;
};

}  // namespace tellwick
