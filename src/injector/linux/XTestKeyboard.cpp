#include "injector/linux/XTestKeyboard.h"

#include <X11/extensions/XTest.h>

#include <algorithm>
#include <memory>

#include "foundation/Log.h"

namespace tellwick {

bool XTestKeyboard::available(X11Display& display) {
    int event = 0, error = 0, major = 0, minor = 0;
    return XTestQueryExtension(display.get(), &event, &error, &major, &minor);
}

bool XTestKeyboard::ready(std::unique_ptr<X11Display>& display, std::string_view what) {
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

void XTestKeyboard::emptyIfHolding(X11Display& display, const std::map<KeyCode, KeySym>& keys) {
    Display* d = display.get();
    for (const auto& [key, keysym] : keys) {
        int perKeycode = 0;
        std::unique_ptr<KeySym, X11Free> syms(XGetKeyboardMapping(d, key, 1, &perKeycode));
        if (!syms || perKeycode < 1 || syms.get()[0] != keysym) continue;  // someone else's now
        std::vector<KeySym> none(static_cast<std::size_t>(perKeycode), NoSymbol);
        XChangeKeyboardMapping(d, key, perKeycode, none.data(), 1);
    }
    display.syncSucceeded();
}

std::optional<KeySym> XTestKeyboard::keysymFor(char32_t cp) {
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp > 0x10FFFF) return std::nullopt;
    if (cp < 0x100) return static_cast<KeySym>(cp);
    return static_cast<KeySym>(0x01000000 + cp);
}

XTestKeyboard::XTestKeyboard(X11Display& display, std::function<bool()> drain, std::set<KeyCode> reserved)
    : display_(display), drain_(std::move(drain)), reserved_(std::move(reserved)) {
    Display* d = display_.get();
    int maxKeycode = 0;
    XDisplayKeycodes(d, &minKeycode_, &maxKeycode);
    const int count = maxKeycode - minKeycode_ + 1;
    std::unique_ptr<KeySym, X11Free> syms(
        XGetKeyboardMapping(d, static_cast<KeyCode>(minKeycode_), count, &symsPerKeycode_));
    if (syms) keymap_.assign(syms.get(), syms.get() + static_cast<std::size_t>(count) * symsPerKeycode_);

    if (XModifierKeymap* map = XGetModifierMapping(d)) {
        for (int i = 0; i < 8 * map->max_keypermod; ++i) {
            if (map->modifiermap[i] != 0) modifiers_.insert(map->modifiermap[i]);
        }
        XFreeModifiermap(map);
    }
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
        if (pressed[key / 8] & (1 << (key % 8))) XTestFakeKeyEvent(d, key, False, CurrentTime);
    }
    int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (XkbQueryExtension(d, &opcode, &event, &error, &major, &minor)) {
        hasXkb_ = true;
        xkb_.reset(XkbGetMap(d, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd));
        if (xkb_ && xkb_->map) {
            for (const KeyCode key : spare_) emptyEntry_.emplace(key, xkb_->map->key_sym_map[key]);
        } else {
            xkb_.reset();
        }
        XkbStateRec state{};
        if (XkbGetState(d, XkbUseCoreKbd, &state) == Success) {
            if (state.locked_mods & LockMask) {
                XkbLockModifiers(d, XkbUseCoreKbd, LockMask, 0);
                relockCaps_ = true;
            }
            if (state.locked_group != 0) {
                XkbLockGroup(d, XkbUseCoreKbd, 0);
                relockGroup_ = state.locked_group;
            }
        }
    }
    display_.syncSucceeded();
}

XTestKeyboard::~XTestKeyboard() {
    finish();
}

// The locks may go back at once: a key event carries the modifiers and group it was pressed
// under, whenever its client handles it. Only the keymap is looked up late.
std::map<KeyCode, KeySym> XTestKeyboard::finish() {
    if (finished_) return {};
    finished_ = true;
    Display* d = display_.get();
    std::map<KeyCode, KeySym> left;
    if (!typedSpare_.empty() && !drainIfTyped()) {
        for (const KeyCode key : typedSpare_) left.emplace(key, onSpare_.at(key));
    }
    std::map<KeyCode, KeySym> empty;
    for (const auto& [key, keysym] : onSpare_) {
        if (!left.contains(key)) empty.emplace(key, NoSymbol);
    }
    change(empty);
    restoreRepeat();
    if (relockCaps_) XkbLockModifiers(d, XkbUseCoreKbd, LockMask, LockMask);
    if (relockGroup_) XkbLockGroup(d, XkbUseCoreKbd, static_cast<unsigned>(*relockGroup_));
    display_.syncSucceeded();
    return left;
}

// A spare keycode is empty in the keymap as read: passing over those this keyboard filled changes
// no answer for a real keysym.
std::optional<KeyCode> XTestKeyboard::coreKey(KeySym keysym, int column) const {
    if (symsPerKeycode_ <= column) return std::nullopt;
    const int count = static_cast<int>(keymap_.size()) / symsPerKeycode_;
    for (int k = 0; k < count; ++k) {
        const auto key = static_cast<KeyCode>(minKeycode_ + k);
        if (keymap_[k * symsPerKeycode_ + column] == keysym && !modifiers_.contains(key) &&
            !reserved_.contains(key) && !onSpare_.contains(key))
            return key;
    }
    return std::nullopt;
}

std::optional<KeyCode> XTestKeyboard::existingKey(KeySym keysym) const {
    return coreKey(keysym, 0);
}

std::optional<XTestKeyboard::GroupKey> XTestKeyboard::shortcutKey(KeySym keysym) const {
    if (const auto key = existingKey(keysym)) return GroupKey{*key, 0};
    XkbDescPtr xkb = xkb_.get();
    if (!xkb || !xkb->map) {
        // The core keymap keeps the second group's symbols in the third and fourth columns.
        if (const auto key = coreKey(keysym, 2)) return GroupKey{*key, 1};
        return std::nullopt;
    }
    for (int k = xkb->min_key_code; k <= xkb->max_key_code; ++k) {
        const auto key = static_cast<KeyCode>(k);
        if (modifiers_.contains(key) || reserved_.contains(key) || onSpare_.contains(key)) continue;
        for (int group = 1; group < XkbKeyNumGroups(xkb, key); ++group) {
            if (XkbKeySymEntry(xkb, key, 0, group) == keysym) return GroupKey{key, group};
        }
    }
    return std::nullopt;
}

void XTestKeyboard::lockGroup(int group) {
    if (!hasXkb_) return;
    if (!relockGroup_) relockGroup_ = 0;  // the first group was locked before, or was locked here
    XkbLockGroup(display_.get(), XkbUseCoreKbd, static_cast<unsigned>(group));
}

std::optional<KeyCode> XTestKeyboard::modifierKey(KeySym keysym) const {
    const KeyCode key = XKeysymToKeycode(display_.get(), keysym);
    if (key == 0) return std::nullopt;
    return key;
}

bool XTestKeyboard::drainIfTyped() {
    if (!typedSinceDrain_) return true;
    sync();
    if (!drain_ || !drain_()) return false;
    typedSinceDrain_ = false;
    typedSpare_.clear();
    return true;
}

void XTestKeyboard::change(const std::map<KeyCode, KeySym>& keys) {
    if (keys.empty()) return;
    Display* d = display_.get();
    if (xkb_) {
        XkbClientMapPtr map = xkb_->map;
        for (const auto& [key, keysym] : keys) {
            if (keysym == NoSymbol) {
                map->key_sym_map[key] = emptyEntry_.at(key);
                continue;
            }
            KeySym* syms = XkbResizeKeySyms(xkb_.get(), key, 1);
            if (!syms) continue;
            map = xkb_->map;  // resizing may move the symbol table
            syms[0] = keysym;
            // One level: Shift or Caps Lock cannot change it.
            map->key_sym_map[key].kt_index[0] = XkbOneLevelIndex;
            map->key_sym_map[key].group_info = XkbSetNumGroups(0, 1);
            map->key_sym_map[key].width = 1;
        }
        // The keycodes between the first and the last go along unchanged, exactly as read.
        XkbMapChangesRec changes{};
        changes.changed = XkbKeySymsMask;
        changes.first_key_sym = keys.begin()->first;
        changes.num_key_syms = static_cast<unsigned char>(keys.rbegin()->first - keys.begin()->first + 1);
        XkbChangeMap(d, xkb_.get(), &changes);
    } else {
        for (const auto& [key, keysym] : keys) {
            KeySym pair[2] = {keysym, keysym};
            XChangeKeyboardMapping(d, key, 2, pair, 1);
        }
    }
    for (const auto& [key, keysym] : keys) {
        if (keysym == NoSymbol)
            onSpare_.erase(key);
        else
            onSpare_[key] = keysym;
    }
    ++keymapChanges_;
    display_.syncSucceeded();  // in effect at the server before any key uses it
}

std::optional<std::vector<KeyCode>> XTestKeyboard::mapSpare(const std::vector<KeySym>& keysyms) {
    const std::set<KeySym> wanted(keysyms.begin(), keysyms.end());
    std::map<KeySym, KeyCode> placed;
    for (const auto& [key, keysym] : onSpare_) {
        if (wanted.contains(keysym)) placed.emplace(keysym, key);
    }
    // Keycodes free for this batch: those no pending key uses first, empty ones before those.
    std::vector<KeyCode> free;
    for (const KeyCode key : spare_) {
        const auto held = onSpare_.find(key);
        if (held == onSpare_.end() || !wanted.contains(held->second)) free.push_back(key);
    }
    std::stable_sort(free.begin(), free.end(), [&](KeyCode a, KeyCode b) {
        return std::pair(typedSpare_.contains(a), onSpare_.contains(a)) <
               std::pair(typedSpare_.contains(b), onSpare_.contains(b));
    });
    std::map<KeyCode, KeySym> changes;
    std::size_t next = 0;
    for (const KeySym keysym : keysyms) {
        if (placed.contains(keysym) || next == free.size()) continue;
        placed.emplace(keysym, free[next]);
        changes.emplace(free[next++], keysym);
    }
    for (const auto& [key, keysym] : changes) {
        if (typedSpare_.contains(key)) {
            if (!drainIfTyped()) return std::nullopt;
            break;
        }
    }
    change(changes);
    std::vector<KeyCode> keys;
    for (const KeySym keysym : keysyms) {
        if (const auto found = placed.find(keysym); found != placed.end()) keys.push_back(found->second);
    }
    return keys;
}

// The server repeats a held key as the core keyboard's controls say, whichever of its devices
// sent the key; changed there, they change for each of them (XTest's and the user's keyboards).
void XTestKeyboard::withoutRepeat(const std::set<KeyCode>& keys) {
    std::set<KeyCode> unknown;
    for (const KeyCode key : keys) {
        if (!quiet_.contains(key)) unknown.insert(key);
    }
    if (unknown.empty()) return;
    const auto turnedOff = setRepeat(unknown, false);
    if (!turnedOff) return;
    silenced_.insert(turnedOff->begin(), turnedOff->end());
    quiet_.insert(unknown.begin(), unknown.end());
}

// Only the keys turned off here go back on: another client may have changed others meanwhile.
void XTestKeyboard::restoreRepeat() {
    quiet_.clear();
    if (silenced_.empty()) return;
    setRepeat(silenced_, true);
    silenced_.clear();
}

std::optional<std::set<KeyCode>> XTestKeyboard::setRepeat(const std::set<KeyCode>& keys, bool on) {
    Display* d = display_.get();
    std::set<KeyCode> changed;
    if (hasXkb_) {
        std::unique_ptr<XkbDescRec, FreeXkb> desc(XkbAllocKeyboard());
        if (!desc) return std::nullopt;
        desc->device_spec = XkbUseCoreKbd;
        if (XkbGetControls(d, XkbPerKeyRepeatMask, desc.get()) != Success || !desc->ctrls)
            return std::nullopt;
        for (const KeyCode key : keys) {
            unsigned char& bits = desc->ctrls->per_key_repeat[key / 8];
            const auto bit = static_cast<unsigned char>(1u << (key % 8));
            if (((bits & bit) != 0) == on) continue;
            bits = static_cast<unsigned char>(bits ^ bit);
            changed.insert(key);
        }
        if (!changed.empty()) XkbSetControls(d, XkbPerKeyRepeatMask, desc.get());
        return changed;
    }
    // Keys go back on only where this keyboard turned them off: no need to look first.
    XKeyboardState state{};
    if (!on) XGetKeyboardControl(d, &state);
    for (const KeyCode key : keys) {
        if (!on && !(state.auto_repeats[key / 8] & (1 << (key % 8)))) continue;
        XKeyboardControl control{};
        control.key = key;
        control.auto_repeat_mode = on ? AutoRepeatModeOn : AutoRepeatModeOff;
        XChangeKeyboardControl(d, KBKey | KBAutoRepeatMode, &control);
        changed.insert(key);
    }
    return changed;
}

void XTestKeyboard::press(KeyCode key) {
    if (!quiet_.contains(key)) withoutRepeat({key});
    XTestFakeKeyEvent(display_.get(), key, True, CurrentTime);
    down_.insert(key);
    typedSinceDrain_ = true;
    if (onSpare_.contains(key)) typedSpare_.insert(key);
}

void XTestKeyboard::release(KeyCode key) {
    XTestFakeKeyEvent(display_.get(), key, False, CurrentTime);
    down_.erase(key);
    typedSinceDrain_ = true;
}

void XTestKeyboard::flush() {
    XFlush(display_.get());
}

// The repeat goes back on behind the releases: the server handles a client's requests in order.
void XTestKeyboard::sync() {
    if (down_.empty()) restoreRepeat();
    display_.syncSucceeded();
}

}  // namespace tellwick
