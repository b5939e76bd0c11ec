/*
 * Types through XTest on one display, finding a keycode for each keysym and borrowing unused
 * keycodes for characters the layout lacks. The constructor snapshots the keymap, collects
 * modifier and spare keycodes, releases held modifiers, and unlocks Caps Lock and the layout
 * group. The destructor drains typed keys, clears borrowed keycodes and relocks what was locked.
 * press and release mark typing, so the next remap first syncs and runs the drain callback, and a
 * key already sent is not read under its new mapping.
 */
#include "injector/XTestKeyboard.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <memory>

#include "foundation/Log.h"

namespace tellwick {

bool XTestKeyboard::available(X11Display& display) {
    int event = 0, error = 0, major = 0, minor = 0;
    // Only the extension's presence matters; the returned version is not checked.
    return XTestQueryExtension(display.get(), &event, &error, &major, &minor);
}

bool XTestKeyboard::ready(std::unique_ptr<X11Display>& display, std::string_view what) {
    // A display is opened only when the caller has none, so repeated calls reuse it; on failure it
    // stays null and `what` is appended to the log line.
    if (!display) display = X11Display::open();
    if (!display) {
        Log::injector().error("XOpenDisplay returned NULL{}", what);
        return false;
    }
    if (!available(*display)) {
        Log::injector().error("XTestQueryExtension returned false{}", what);
        return false;
    }
    return true;
}

std::optional<KeySym> XTestKeyboard::keysymFor(char32_t cp) {
    // Refuses C0 controls, DEL, C1 controls and anything beyond Unicode. Latin-1 keysyms equal
    // their code points, and others use 0x01000000 + cp, so U+20AC becomes 0x010020AC.
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp > 0x10FFFF) return std::nullopt;
    if (cp < 0x100) return static_cast<KeySym>(cp);
    return static_cast<KeySym>(0x01000000 + cp);
}

XTestKeyboard::XTestKeyboard(X11Display& display, std::function<void()> drain)
    : display_(display), drain_(std::move(drain)) {
    Display* d = display_.get();
    int maxKeycode = 0;
    XDisplayKeycodes(d, &minKeycode_, &maxKeycode);
    // Row k of keymap_ holds symsPerKeycode_ keysyms for keycode minKeycode_ + k.
    const int count = maxKeycode - minKeycode_ + 1;
    std::unique_ptr<KeySym, X11Free> syms(
        XGetKeyboardMapping(d, static_cast<KeyCode>(minKeycode_), count, &symsPerKeycode_));
    if (syms) keymap_.assign(syms.get(), syms.get() + static_cast<std::size_t>(count) * symsPerKeycode_);

    if (XModifierKeymap* map = XGetModifierMapping(d)) {
        // The modifier map has 8 modifiers times max_keypermod entries; a 0 marks an unused slot.
        for (int i = 0; i < 8 * map->max_keypermod; ++i) {
            if (map->modifiermap[i] != 0) modifiers_.insert(map->modifiermap[i]);
        }
        XFreeModifiermap(map);
    }
    // A spare key has NoSymbol in every column and is not a modifier. If the mapping could not be
    // read, symsPerKeycode_ is 0 and there are no spares.
    for (int k = 0; k < count && symsPerKeycode_ > 0; ++k) {
        bool empty = true;
        for (int c = 0; c < symsPerKeycode_; ++c)
            empty = empty && keymap_[k * symsPerKeycode_ + c] == NoSymbol;
        const auto key = static_cast<KeyCode>(minKeycode_ + k);
        if (empty && !modifiers_.contains(key)) spare_.push_back(key);
    }

    // Modifiers the user holds would turn letters into shortcuts; they are released, not
    // pressed again afterwards (pressing keys the user did not press could trigger the hotkey).
    char pressed[32] = {};
    XQueryKeymap(d, pressed);
    for (const KeyCode key : modifiers_) {
        // Key k's state is bit k % 8 of byte k / 8.
        if (pressed[key / 8] & (1 << (key % 8))) XTestFakeKeyEvent(d, key, False, CurrentTime);
    }
    // major and minor are in-out: the version asked for, then the version the server has.
    int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (XkbQueryExtension(d, &opcode, &event, &error, &major, &minor)) {
        XkbStateRec state{};
        if (XkbGetState(d, XkbUseCoreKbd, &state) == Success) {
            // Caps Lock would shift letters on existing keys; it is unlocked, and the destructor
            // relocks it.
            if (state.locked_mods & LockMask) {
                XkbLockModifiers(d, XkbUseCoreKbd, LockMask, 0);
                relockCaps_ = true;
            }
            // Group 0 is the layout whose unshifted symbols existingKey reads from column 0; the
            // locked group is recorded for restoring.
            if (state.locked_group != 0) {
                XkbLockGroup(d, XkbUseCoreKbd, 0);
                relockGroup_ = state.locked_group;
            }
        }
    }
    // Sends the releases and unlocks before the first key; the result is not needed.
    display_.syncSucceeded();
}

XTestKeyboard::~XTestKeyboard() {
    Display* d = display_.get();
    // A drain comes first, so keys already sent are read under the mapping they were typed with
    // before it is cleared.
    if (!mapped_.empty()) {
        drainIfTyped();
        unmapSpare();
    }
    if (relockCaps_) XkbLockModifiers(d, XkbUseCoreKbd, LockMask, LockMask);
    if (relockGroup_) XkbLockGroup(d, XkbUseCoreKbd, static_cast<unsigned>(*relockGroup_));
    display_.syncSucceeded();
}

std::optional<KeyCode> XTestKeyboard::existingKey(KeySym keysym) const {
    if (symsPerKeycode_ <= 0) return std::nullopt;
    // Only column 0, the unshifted symbol of the first group, is searched, so the key yields the
    // keysym when pressed alone. Modifier keys are skipped.
    const int count = static_cast<int>(keymap_.size()) / symsPerKeycode_;
    for (int k = 0; k < count; ++k) {
        const auto key = static_cast<KeyCode>(minKeycode_ + k);
        if (keymap_[k * symsPerKeycode_] == keysym && !modifiers_.contains(key)) return key;
    }
    return std::nullopt;
}

std::optional<KeyCode> XTestKeyboard::modifierKey(KeySym keysym) const {
    const KeyCode key = XKeysymToKeycode(display_.get(), keysym);
    // XKeysymToKeycode returns 0 when no key carries the keysym.
    if (key == 0) return std::nullopt;
    return key;
}

void XTestKeyboard::drainIfTyped() {
    // If nothing was typed since the last remap, the round trip and the callback are skipped.
    if (!typedSinceMapping_) return;
    // The sync sends every queued key event to the server before drain_ runs.
    sync();
    if (drain_) drain_();
    typedSinceMapping_ = false;
}

void XTestKeyboard::unmapSpare() {
    KeySym none[2] = {NoSymbol, NoSymbol};
    // Each borrowed key goes back to NoSymbol at both levels.
    for (const KeyCode key : mapped_) XChangeKeyboardMapping(display_.get(), key, 2, none, 1);
    mapped_.clear();
    display_.syncSucceeded();
}

std::vector<KeyCode> XTestKeyboard::mapSpare(const std::vector<KeySym>& keysyms) {
    drainIfTyped();
    std::vector<KeyCode> keys;
    // At most spare_.size() keysyms get a key; the result lines up with the first keysyms by index
    // and may be shorter than the request.
    for (std::size_t i = 0; i < keysyms.size() && i < spare_.size(); ++i) {
        // The same keysym at both levels: Shift or Caps Lock cannot change it.
        KeySym pair[2] = {keysyms[i], keysyms[i]};
        XChangeKeyboardMapping(display_.get(), spare_[i], 2, pair, 1);
        keys.push_back(spare_[i]);
    }
    for (const KeyCode key : keys) {
        // Each borrowed keycode is recorded once, so the destructor clears each of them.
        if (std::find(mapped_.begin(), mapped_.end(), key) == mapped_.end()) mapped_.push_back(key);
    }
    display_.syncSucceeded();  // in effect at the server before any key uses it
    return keys;
}

void XTestKeyboard::press(KeyCode key) {
    // CurrentTime, which is 0, is the delay, so the event is queued for immediate sending; it
    // reaches the server at the next sync or flush.
    XTestFakeKeyEvent(display_.get(), key, True, CurrentTime);
    typedSinceMapping_ = true;
}

void XTestKeyboard::release(KeyCode key) {
    XTestFakeKeyEvent(display_.get(), key, False, CurrentTime);
    typedSinceMapping_ = true;
}

void XTestKeyboard::sync() {
    display_.syncSucceeded();
}

}  // namespace tellwick
