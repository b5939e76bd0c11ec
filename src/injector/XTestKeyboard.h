#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "injector/X11Display.h"

namespace tellwick {

// One burst of synthetic key presses through XTest whose result does not depend on the layout,
// the locked group, Caps Lock or modifiers the user holds. For its lifetime: held modifiers are
// released, Caps Lock is unlocked and the first group is locked; keysyms the layout lacks are put
// on spare (empty) keycodes. Afterwards the spare keycodes are emptied again and the locks are
// put back. Every change of the keymap first calls `drain`, which must return once the target
// has translated the keys pressed under the previous keymap: a client translates a key only
// when it handles it, with the keymap of that moment.
class XTestKeyboard {
  public:
    XTestKeyboard(X11Display& display, std::function<void()> drain);
    ~XTestKeyboard();
    XTestKeyboard(const XTestKeyboard&) = delete;
    XTestKeyboard& operator=(const XTestKeyboard&) = delete;

    static bool available(X11Display& display);
    // Opens `display` when needed; false (logged, `what` naming the input) when there is no
    // display or it lacks XTest.
    static bool ready(std::unique_ptr<X11Display>& display, std::string_view what);
    // The keysym a code point types as; nothing for control characters.
    static std::optional<KeySym> keysymFor(char32_t codePoint);

    // A key that types the keysym with no modifier in the first group.
    std::optional<KeyCode> existingKey(KeySym keysym) const;
    std::size_t spareCount() const { return spare_.size(); }
    // Puts the keysyms (at most spareCount) on spare keycodes, in effect on return; returns the
    // keycode of each.
    std::vector<KeyCode> mapSpare(const std::vector<KeySym>& keysyms);
    std::optional<KeyCode> modifierKey(KeySym keysym) const;

    void press(KeyCode key);
    void release(KeyCode key);
    // Sends what was queued and waits until the server has handled it.
    void sync();

  private:
    void drainIfTyped();
    void unmapSpare();

    X11Display& display_;
    std::function<void()> drain_;
    int minKeycode_ = 0;
    int symsPerKeycode_ = 0;
    std::vector<KeySym> keymap_;
    std::set<KeyCode> modifiers_;
    std::vector<KeyCode> spare_;
    std::vector<KeyCode> mapped_;
    bool typedSinceMapping_ = false;
    bool relockCaps_ = false;
    std::optional<int> relockGroup_;
};

}  // namespace tellwick
