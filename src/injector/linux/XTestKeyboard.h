#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "x11/X11Display.h"

namespace tellwick {

// One burst of synthetic key presses through XTest whose result does not depend on the layout,
// the locked group, Caps Lock or modifiers the user holds. For its lifetime: held modifiers are
// released, Caps Lock is unlocked and the first group is locked; keysyms the layout lacks are put
// on spare (empty) keycodes. Afterwards the spare keycodes are emptied again and the locks are
// put back.
//
// A client translates a key only when it handles it, with the keymap it fetches at that moment,
// which may already be a later one. So a spare keycode pressed since the target last caught up is
// never given another keysym, nor emptied, unless `drain` has returned true (it returns true once
// the target has handled every key pressed so far, false when that cannot be known). Keysyms
// already on a spare keycode stay there, and each change of the keymap is one request, however
// many keycodes it touches: every change makes every client on the display fetch the keymap again.
class XTestKeyboard {
  public:
    // `reserved`: keycodes an earlier burst left holding keysyms whose presses a target may not
    // have read yet; this keyboard neither presses nor changes them.
    XTestKeyboard(X11Display& display, std::function<bool()> drain, std::set<KeyCode> reserved = {});
    ~XTestKeyboard();
    XTestKeyboard(const XTestKeyboard&) = delete;
    XTestKeyboard& operator=(const XTestKeyboard&) = delete;

    static bool available(X11Display& display);
    // Opens `display` when needed; false (logged, `what` naming the input) when there is no
    // display or it lacks XTest.
    static bool ready(std::unique_ptr<X11Display>& display, std::string_view what);
    // Empties each keycode that still holds the keysym given for it (what an earlier burst left).
    static void emptyIfHolding(X11Display& display, const std::map<KeyCode, KeySym>& keys);
    // The keysym a code point types as; nothing for control characters.
    static std::optional<KeySym> keysymFor(char32_t codePoint);

    // A key that types the keysym with no modifier in the first group.
    std::optional<KeyCode> existingKey(KeySym keysym) const;
    struct GroupKey {
        KeyCode key = 0;
        int group = 0;
    };
    // A key that types `keysym` with no modifier in some group: the first group, else another one
    // (the Latin group beside a Cyrillic one), for a shortcut letter the first group lacks.
    std::optional<GroupKey> shortcutKey(KeySym keysym) const;
    // Locks another group until `finish`, which puts the user's back.
    void lockGroup(int group);
    std::size_t spareCount() const { return spare_.size(); }
    // Puts the keysyms (distinct, at most spareCount) on spare keycodes, in effect on return;
    // returns the keycode of each. Nothing (and no change) when that needs a keycode whose
    // presses the target has not been seen to handle.
    std::optional<std::vector<KeyCode>> mapSpare(const std::vector<KeySym>& keysyms);
    std::optional<KeyCode> modifierKey(KeySym keysym) const;
    // How many times this keyboard has changed the keymap so far.
    int keymapChanges() const { return keymapChanges_; }

    // Keys the server does not repeat, however long they are held, until every key this keyboard
    // pressed is up again and `sync` ran: held across a busy moment (the typer or the server not
    // running between a press and its release), a repeating key would type its character again.
    // Only the keys given, and only for that long, so that the user's own keys still repeat.
    // `press` does it for a key not given here beforehand.
    void withoutRepeat(const std::set<KeyCode>& keys);
    void press(KeyCode key);
    void release(KeyCode key);
    // Sends what was queued, without waiting.
    void flush();
    // Sends what was queued and waits until the server has handled it.
    void sync();

    // Puts the keymap and the locks back (at once, not again at destruction). Spare keycodes whose
    // presses the target has not been seen to handle keep their keysyms: returned, for a later
    // burst to empty once they are handled.
    std::map<KeyCode, KeySym> finish();

  private:
    // A key whose `column` in the core keymap as read holds `keysym`, and that no modifier, no
    // reserved use nor this keyboard's spare keysyms take.
    std::optional<KeyCode> coreKey(KeySym keysym, int column) const;
    // Gives each keycode its keysym (NoSymbol: empty again) in one change of the keymap.
    void change(const std::map<KeyCode, KeySym>& keys);
    // False when keys were typed since the target last caught up and it has not caught up now.
    bool drainIfTyped();

    X11Display& display_;
    std::function<bool()> drain_;
    int minKeycode_ = 0;
    int symsPerKeycode_ = 0;
    std::vector<KeySym> keymap_;
    std::set<KeyCode> modifiers_;
    std::set<KeyCode> reserved_;
    std::vector<KeyCode> spare_;
    std::map<KeyCode, KeySym> onSpare_;  // what this keyboard put on each spare keycode
    std::set<KeyCode> typedSpare_;       // spare keycodes pressed since the target last caught up
    bool typedSinceDrain_ = false;
    struct FreeXkb {
        void operator()(XkbDescPtr xkb) const { XkbFreeKeyboard(xkb, 0, True); }
    };
    // The server's key types and symbols, when it has XKB, kept as this keyboard changed them.
    std::unique_ptr<XkbDescRec, FreeXkb> xkb_;
    std::map<KeyCode, XkbSymMapRec> emptyEntry_;  // each spare keycode's entry as it was
    bool relockCaps_ = false;
    std::optional<int> relockGroup_;
    bool finished_ = false;
    int keymapChanges_ = 0;
    // Puts back the repeat of the keys `withoutRepeat` turned off.
    void restoreRepeat();
    // Turns the server's repeat of `keys` on or off; returns the keys whose repeat it changed,
    // nothing when the controls could not be read.
    std::optional<std::set<KeyCode>> setRepeat(const std::set<KeyCode>& keys, bool on);
    std::set<KeyCode> down_;      // pressed and not yet released
    std::set<KeyCode> quiet_;     // known not to repeat for now
    std::set<KeyCode> silenced_;  // those of them this keyboard turned off
    bool hasXkb_ = false;
};

}  // namespace tellwick
